/*
 * Parses small config.xml texts from disk with the config parser as the XML parser's delegate and
 * checks what it collected. The parser fills the delegate through callbacks while parse() runs, so
 * results are read after it returns. The tests cover letter case, incomplete elements, repeated
 * entries, defaults and the stop on malformed XML.
 */
#include "QuorvelLib/Classes/QRLConfigParser.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Foundation/XMLParser.h"
#include "Platform/Testing/TemporarySandbox.h"

namespace {

// Reads a config.xml written to disk, the way the controller does.
QRLConfigParser parseFile(const std::string& xml) {
    // Held until the function returns, so the file is there for the whole parse.
    Platform::Testing::TemporaryDirectory dir;
    const std::string path = dir.path() + "/config.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it.
    std::ofstream(path) << xml;
    QRLConfigParser delegate;
    auto parser = Platform::XMLParser::parserWithContentsOfFile(path);
    EXPECT_TRUE(parser);
    if (!parser) return delegate;
    // The parser is handed a plain pointer; the delegate is declared before it and so outlives it.
    parser->setDelegate(&delegate);
    EXPECT_TRUE(parser->parse());
    return delegate;
}

TEST(QRLConfigParser, ReadsPluginsStartupPluginsOriginsStartPageAndPreferences) {
    auto config = parseFile(R"(<?xml version='1.0' encoding='utf-8'?>
<widget id="org.example.demo" version="1.0.0" xmlns="http://www.w3.org/ns/widgets">
    <preference name="DisallowOverscroll" value="true" />
    <preference name="BackupWebStorage" value="none" />
    <preference name="backupwebstorage" value="local" />
    <preference name="NoValue" />
    <preference value="no name" />
    <feature name="Camera">
        <param name="ios-package" value="QRLCamera" />
    </feature>
    <feature name="Device">
        <param name="ios-package" value="QRLDevice" onload="TRUE" />
    </feature>
    <feature name="Console">
        <param name="ios-package" value="QRLLogger" />
        <param name="onload" value="true" />
    </feature>
    <feature name="Keyboard">
        <param name="ios-package" value="QRLKeyboard" />
        <param name="onload" value="TRUE" />
    </feature>
    <feature>
        <param name="ios-package" value="Nameless" />
    </feature>
    <param name="ios-package" value="Outside" />
    <access origin="https://example.org/*" />
    <access />
    <access origin="*.example.com" />
    <content src="first.html" />
    <content src="main.html?x=1#top" />
    <unknown name="Camera" value="ignored" />
</widget>
)");
    // Feature names become lower-case keys. The feature without a name and the param outside any
    // feature add no entry.
    EXPECT_EQ(config.pluginsDict(),
              (std::map<std::string, std::string>{{"camera", "QRLCamera"},
                                                  {"device", "QRLDevice"},
                                                  {"console", "QRLLogger"},
                                                  {"keyboard", "QRLKeyboard"}}));
    // Startup can be marked in two ways with different rules: the onload attribute accepts "TRUE"
    // (device), but a separate onload param needs exactly "true", so console is listed and
    // keyboard is not.
    EXPECT_EQ(config.startupPluginNames(), (std::vector<std::string>{"device", "console"}));
    // The three built-in entries come first, then the origins in file order; an access element
    // without an origin is skipped.
    EXPECT_EQ(config.whitelistHosts(),
              (std::vector<std::string>{"file:///*", "content:///*", "data:///*",
                                        "https://example.org/*", "*.example.com"}));
    // The later of two content elements wins, and its query and fragment are kept.
    EXPECT_EQ(config.startPage(), "main.html?x=1#top");
    // Keys are lower-cased before storing, so BackupWebStorage and backupwebstorage are one
    // setting and the later "local" replaces "none". A preference lacking a name or a value is
    // left out.
    EXPECT_EQ(config.settings(),
              (QRLValue{{"disallowoverscroll", "true"}, {"backupwebstorage", "local"}}));
    // The current feature name is cleared when its element ends, which is why the later param
    // belonged to no feature.
    EXPECT_FALSE(config.featureName());
}

TEST(QRLConfigParser, AnEmptyWidgetKeepsTheDefaults) {
    auto config = parseFile("<widget/>");
    EXPECT_EQ(config.whitelistHosts(),
              (std::vector<std::string>{"file:///*", "content:///*", "data:///*"}));
    // Without a content element the start page is absent, not an empty string.
    EXPECT_FALSE(config.startPage());
    EXPECT_TRUE(config.pluginsDict().empty());
    EXPECT_TRUE(config.startupPluginNames().empty());
    EXPECT_EQ(config.settings(), QRLValue::object());
}

// Both startup marks are used on one feature; the list is not reduced to unique names, so code
// reading it must cope with repeats.
TEST(QRLConfigParser, DuplicateOnloadMarksAddTheFeatureTwice) {
    auto config = parseFile(R"(<widget><feature name="Geo">
        <param name="ios-package" value="QRLLocation" onload="true"/>
        <param name="onload" value="true"/></feature></widget>)");
    EXPECT_EQ(config.startupPluginNames(), (std::vector<std::string>{"geo", "geo"}));
}

TEST(QRLConfigParserDeathTest, MalformedFileStopsTheProgramNamingLineAndColumn) {
    // The threadsafe style starts the test program anew for the child process rather than relying
    // on a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(parseFile("<widget>\n  <feature name='x'>\n</widget>"),
                 "Assertion failure in QuorvelLib/Classes/QRLConfigParser: config.xml parse error "
                 "line 3 col 3");
}

}  // namespace
