/*
 * Checks how URL text becomes a record of file system name and full path, and how a record is
 * turned back into text. A table of URLs is parsed and compared part by part, then text that is no
 * URL must leave every part unset. The last test joins name and path into the canonical form.
 * Throughout, an unset part differs from an empty one: an empty path is the root of a file system.
 */
#include "QuorvelLib/Classes/QRLFilesystemURL.h"

#include <gtest/gtest.h>

namespace {

using Text = std::optional<std::string>;
const Text none = std::nullopt;

TEST(QRLFilesystemURL, SplitsURLsIntoFileSystemNameAndFullPath) {
    const struct {
        const char* text;
        Text name;
        Text fullPath;
    } cases[] = {
        {"qrlfile://localhost/persistent", "persistent", ""},
        {"qrlfile://localhost/persistent/", "persistent", ""},
        {"qrlfile://localhost/persistent/dir/", "persistent", "/dir"},
        {"qrlfile://localhost/persistent/a/b.txt", "persistent", "/a/b.txt"},
        {"qrlfile://localhost/temporary/a%20b.txt?x=1", "temporary", "/a b.txt?x=1"},
        // Escapes in the path are decoded, those in the query are not.
        {"qrlfile://localhost/persistent/a.txt?v=%20", "persistent", "/a.txt?v=%20"},
        {"qrlfile://localhost/persistent/%2e%2e/x", "persistent", "/../x"},
        {"qrlfile://localhost/", none, ""},
        {"qrlfile://localhost", none, ""},
        // Scheme and host are compared exactly.
        {"QRLFILE://localhost/persistent/a", none, none},
        {"qrlfile://127.0.0.1/persistent/a", none, none},
        {"qrlfile://LOCALHOST/persistent/a", none, none},
        {"file:///var/x", none, none},
        {"http://localhost/persistent/a", none, none},
        // A path that decodes to no text names nothing.
        {"qrlfile://localhost/persistent/%FF", none, none},
        // The photo library: everything after "assets-library:/", as written.
        {"assets-library://asset/asset.JPG?id=1A2B&ext=JPG", "assets-library",
         "/asset/asset.JPG?id=1A2B&ext=JPG"},
        {"assets-library:/", "assets-library", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto record = QRLFilesystemURL::fileSystemURLWithString(c.text);
        ASSERT_TRUE(record.url());
        EXPECT_EQ(record.url()->absoluteString(), c.text);
        EXPECT_EQ(record.fileSystemName(), c.name);
        EXPECT_EQ(record.fullPath(), c.fullPath);
    }
}

TEST(QRLFilesystemURL, TextThatIsNoURLGivesAnEmptyRecord) {
    // A raw space, empty text and an escape without hex digits are each refused as a whole; no
    // part is salvaged from them.
    for (const char* text : {"qrlfile://localhost/persistent/a b", "", "qrlfile://localhost/%zz"}) {
        const auto record = QRLFilesystemURL::fileSystemURLWithString(text);
        EXPECT_FALSE(record.url()) << text;
        EXPECT_FALSE(record.fileSystemName()) << text;
        EXPECT_FALSE(record.fullPath()) << text;
    }
}

TEST(QRLFilesystemURL, TheCanonicalTextJoinsNameAndFullPath) {
    // The path is written decoded and without its closing slash: "/a%20b/" becomes "/a b". The
    // result is meant for comparing or showing and need not parse again, since a raw space makes
    // text no URL.
    EXPECT_EQ(QRLFilesystemURL("qrlfile://localhost/persistent/a%20b/").absoluteURL(),
              "qrlfile://localhost/persistent/a b");
    EXPECT_EQ(QRLFilesystemURL("assets-library://asset/asset.JPG?id=1A2B&ext=JPG").absoluteURL(),
              "qrlfile://localhost/assets-library/asset/asset.JPG?id=1A2B&ext=JPG");
    // A record without name and path still gives text, with "(null)" in both places, so getting
    // text back does not show that the record was usable.
    EXPECT_EQ(QRLFilesystemURL("http://h/").absoluteURL(), "qrlfile://localhost/(null)(null)");
}

}  // namespace
