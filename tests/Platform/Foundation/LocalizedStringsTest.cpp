// Localized texts from real tables in a bundle and in a plugin's bundle inside it.
#include "Platform/Foundation/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

using Platform::LocalizedStrings;

// Gives each test a bundle directory to fill with tables. The cache of tables is shared by the
// whole process, so it is emptied before and after each test.
class LocalizedStringsTest : public ::testing::Test {
  protected:
    void SetUp() override { LocalizedStrings::clearCache(); }
    void TearDown() override {
        LocalizedStrings::clearCache();
        // The main bundle is process-wide too; a test may have pointed it at the temporary
        // directory, which goes away with the fixture.
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(""));
    }

    void write(const std::string& relative, const std::string& text) const {
        const auto path = std::filesystem::path(bundle_.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        // The unnamed stream closes at the end of the statement, so the table is complete on disk
        // before any lookup.
        std::ofstream(path, std::ios::binary) << text;
    }

    Platform::Testing::TemporaryDirectory bundle_;
};

TEST_F(LocalizedStringsTest, LanguagesAreTriedInOrderThenBaseAndEnglishThenTheKey) {
    write("de.lproj/Localizable.strings", "\"Okay\" = \"In Ordnung\";");
    write("Base.lproj/Localizable.strings", "\"Okay\" = \"OK (base)\"; \"Error\" = \"Fehler?\";");
    write("en.lproj/Localizable.strings", "\"Loading...\" = \"Loading\u2026\";");
    write("de.lproj/Other.strings", "\"Okay\" = \"Gut\";");

    struct Case {
        std::vector<std::string> languages;
        std::string key;
        std::string table;
        std::string text;
    };
    // There is no French table, so "Okay" falls to Base. The German one lacks "Error", found in
    // Base, and "Loading...", found only in English. A key or table found nowhere gives the key
    // itself. The name "../de" must not lead to the German table, so it ends at Base as well.
    const std::vector<Case> cases = {
        {{"de_DE", "de-DE", "de"}, "Okay", "", "In Ordnung"},
        {{"fr"}, "Okay", "", "OK (base)"},
        {{"de"}, "Error", "", "Fehler?"},
        {{"de"}, "Loading...", "", "Loading\u2026"},
        {{"de"}, "Okay", "Other", "Gut"},
        {{"de"}, "Maximum %d photos.", "", "Maximum %d photos."},
        {{"de"}, "Okay", "Missing", "Okay"},
        {{"../de"}, "Okay", "", "OK (base)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            LocalizedStrings::localizedStringForKey(bundle_.path(), c.key, c.table, c.languages),
            c.text)
            << c.key << " in " << c.languages.front();
}

TEST_F(LocalizedStringsTest, APluginBundleHasItsOwnTablesAndABrokenTableGivesTheKey) {
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle_.path()));
    const std::string capture = LocalizedStrings::pathOfBundleInMainBundle("QRLCapture");
    EXPECT_EQ(capture, bundle_.path() + "/QRLCapture.bundle");
    write("QRLCapture.bundle/en.lproj/Localizable.strings",
          "\"toggle audio recording\" = \"Start or stop recording\";");
    write("en.lproj/Localizable.strings", "\"toggle audio recording\" = \"main bundle's\";");
    // The text ends where the value should stand, so this table cannot be parsed.
    write("QRLCapture.bundle/Base.lproj/Localizable.strings", "\"timed recording complete\" = ");

    const Platform::Bundle plugin(capture);
    // Must exist before the first lookup, as the message is logged when the table is read.
    Platform::Testing::LogCapture log;
    EXPECT_EQ(LocalizedStrings::localizedStringForKey(plugin, "toggle audio recording"),
              "Start or stop recording");
    // The same key has another text here, so tables of the two bundles must not be mixed up in the
    // cache.
    EXPECT_EQ(LocalizedStrings::localizedStringForKey(Platform::Bundle::mainBundle(),
                                                      "toggle audio recording"),
              "main bundle's");
    EXPECT_EQ(LocalizedStrings::localizedStringForKey(plugin, "timed recording complete"),
              "timed recording complete");
    // Asked a second time to show that the failed read is remembered: the count below stays at 1.
    EXPECT_EQ(LocalizedStrings::localizedStringForKey(plugin, "timed recording complete"),
              "timed recording complete");
    EXPECT_EQ(log.countContaining("Cannot read the strings table"), 1u) << "read once, logged once";
}

TEST_F(LocalizedStringsTest, PreferredLanguagesComeFromTheLocale) {
    const char* saved = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string restore = saved ? saved : "";
    setenv("LC_ALL", "de_AT.UTF-8", 1);
    // The list goes from the full identifier, with underscore and then hyphen, to the language
    // alone.
    EXPECT_EQ(LocalizedStrings::preferredLanguages(),
              (std::vector<std::string>{"de_AT", "de-AT", "de"}));
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LocalizedStrings::preferredLanguages(), (std::vector<std::string>{"en"}));
    // A variable that was not set before is removed again, as setting it to an empty text would
    // not be the same state.
    if (saved)
        setenv("LC_ALL", restore.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

}  // namespace
