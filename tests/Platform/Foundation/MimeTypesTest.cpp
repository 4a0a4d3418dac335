/*
 * Exercises a lookup table built from text lines that give an identifier followed by its file
 * extensions: first from a literal string, then from the system's table and from a path with no
 * file. The shared registry is process-wide state, so the test that replaces it must clear it
 * again before others look up real types.
 */
#include "Platform/Foundation/MimeTypes.h"

#include <gtest/gtest.h>

namespace {

using Platform::MimeTypes;

TEST(MimeTypes, ReadsTheLinesOfATable) {
    // Tabs, runs of spaces, a CRLF ending, a line with no extensions and a last line without a
    // newline each test one parsing rule. If the "\r" were kept, the "wav" lookup below would find
    // nothing.
    const MimeTypes table(
        "# comment line\n"
        "text/css\t\t\t\t\tcss\n"
        "image/jpeg  jpeg jpg jpe   # trailing comment\n"
        "audio/x-wav wav\r\n"
        "application/x-later jpg\n"
        "application/no-extensions\n"
        "com.example.thing thg");
    EXPECT_EQ(table.preferredIdentifierForExtension("css"), "text/css");
    EXPECT_EQ(table.preferredIdentifierForExtension("JPG"),
              "image/jpeg");  // case ignored; the first line wins
    EXPECT_EQ(table.preferredIdentifierForExtension("wav"), "audio/x-wav");
    EXPECT_EQ(table.preferredIdentifierForExtension("thg"), "com.example.thing");
    EXPECT_EQ(table.preferredIdentifierForExtension("comment"), std::nullopt);
    EXPECT_EQ(table.preferredIdentifierForExtension(""), std::nullopt);
    EXPECT_EQ(table.preferredIdentifierForExtension("unknown"), std::nullopt);
    EXPECT_EQ(table.preferredMIMETypeForIdentifier("image/jpeg"), "image/jpeg");
    // An identifier can be known by extension and still have no MIME type.
    EXPECT_EQ(table.preferredMIMETypeForIdentifier("com.example.thing"), std::nullopt);
}

TEST(MimeTypes, TheSystemTableKnowsCommonTypesAndNotMadeUpOnes) {
    const auto system = MimeTypes::shared();
    ASSERT_GT(system->extensionCount(), 100u)
        << MimeTypes::kSystemTablePath << " could not be read";
    EXPECT_EQ(system->preferredIdentifierForExtension("png"), "image/png");
    EXPECT_EQ(system->preferredIdentifierForExtension("html"), "text/html");
    EXPECT_EQ(system->preferredIdentifierForExtension("qrlnosuchextension"), std::nullopt);
}

TEST(MimeTypes, AnInstalledRegistryStandsInUntilRemoved) {
    MimeTypes::setShared(std::make_shared<const MimeTypes>("x/y png"));
    EXPECT_EQ(MimeTypes::shared()->preferredIdentifierForExtension("png"), "x/y");
    // Installing null brings the system table back; otherwise later tests in this process would
    // still get "x/y" for png.
    MimeTypes::setShared(nullptr);
    EXPECT_EQ(MimeTypes::shared()->preferredIdentifierForExtension("png"), "image/png");
}

TEST(MimeTypes, AMissingTableFileGivesAnEmptyRegistry) {
    EXPECT_EQ(MimeTypes::fromFile("/nonexistent/mime.types")->extensionCount(), 0u);
}

}  // namespace
