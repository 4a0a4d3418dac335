/*
 * Checks an XML parser that reports what it reads to a delegate, by recording the calls as strings
 * and comparing the list. A test makes a parser from text or a file, sets the delegate and then
 * calls parse(), which makes the calls in document order before it returns. It gives true for a
 * document read to its end. Malformed text and an abort by the delegate both give false, and
 * parserError() tells them apart.
 */
#include "Platform/Foundation/XMLParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Testing/TemporarySandbox.h"

namespace {

using Platform::XMLParser;

// Writes a start as "<name key=value@line", an end as "/name", text in single quotes and an error
// with its line and column. Text made only of spaces and line breaks is dropped, so indentation
// does not appear in the expected lists.
struct Recorder : Platform::XMLParserDelegate {
    std::vector<std::string> events;
    std::string abortAt;
    void parserDidStartElement(XMLParser& parser, const std::string& name,
                               const XMLParser::Attributes& attributes) override {
        std::string e = "<" + name;
        for (const auto& [k, v] : attributes) e += " " + k + "=" + v;
        events.push_back(e + "@" + std::to_string(parser.lineNumber()));
        // The event is recorded before the abort, so the element that stops the parse is still in
        // the list.
        if (name == abortAt) parser.abortParsing();
    }
    void parserDidEndElement(XMLParser&, const std::string& name) override {
        events.push_back("/" + name);
    }
    void parserFoundCharacters(XMLParser&, const std::string& text) override {
        if (text.find_first_not_of(" \n") != std::string::npos) events.push_back("'" + text + "'");
    }
    void parserParseErrorOccurred(XMLParser& parser, const std::string& description) override {
        events.push_back("error " + description + " " + std::to_string(parser.lineNumber()) + ":" +
                         std::to_string(parser.columnNumber()));
    }
};

TEST(XMLParser, ReportsElementsAttributesAndTextOfAFile) {
    Platform::Testing::TemporaryDirectory dir;
    const std::string path = dir.path() + "/doc.xml";
    std::ofstream(path)
        << "<?xml version='1.0' encoding='UTF-8'?>\n<w:widget xmlns:w='urn:x' id=\"a&amp;b\">\n"
           "  <feature name='Camera'><param name='ios-package' value='QRLCamera'/></feature>\n"
           "  <t>caf\xc3\xa9</t>\n</w:widget>\n";
    auto parser = XMLParser::parserWithContentsOfFile(path);
    ASSERT_TRUE(parser);
    Recorder recorder;
    parser->setDelegate(&recorder);
    EXPECT_TRUE(parser->parse());
    // Prefixes stay in the names, and xmlns:w is reported like any other attribute. The id comes
    // first although the document writes it second, so the list does not follow the written order.
    // &amp; arrives decoded, and the self-closing param gives both a start and an end.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                   "<w:widget id=a&b xmlns:w=urn:x@2", "<feature name=Camera@3",
                                   "<param name=ios-package value=QRLCamera@3", "/param",
                                   "/feature", "<t@4", "'caf\xc3\xa9'", "/t", "/w:widget"}));
    EXPECT_FALSE(parser->parserError());
}

TEST(XMLParser, ErrorsCarryTheirPositionAndStopTheWalk) {
    Recorder recorder;
    XMLParser parser("<widget>\n  <access origin='x'>\n</widget>");
    parser.setDelegate(&recorder);
    EXPECT_FALSE(parser.parse());
    ASSERT_TRUE(parser.parserError());
    EXPECT_EQ(recorder.events.back(), "error mismatched tag 3:3");
    EXPECT_EQ(parser.lineNumber(), 3);

    for (const char* bad :
         {"", "plain text", "<a>", "<a></b>", "<a x='1' x='2'/>", "<a>&undefined;</a>"}) {
        XMLParser p(bad);
        Recorder r;
        p.setDelegate(&r);
        EXPECT_FALSE(p.parse()) << bad;
        // back() on an empty vector is undefined, so the test stops here if nothing was recorded.
        ASSERT_FALSE(r.events.empty());
        // Elements read before the fault may have been recorded, so only the last event is
        // checked. rfind with position 0 matches only at the start, which makes it a prefix test.
        EXPECT_EQ(r.events.back().rfind("error ", 0), 0u) << bad;
    }
}

TEST(XMLParser, AbortStopsWithoutAnErrorAndMissingFilesGiveNoReader) {
    Recorder recorder;
    recorder.abortAt = "b";
    XMLParser parser("<a><b/><c/></a>");
    parser.setDelegate(&recorder);
    EXPECT_FALSE(parser.parse());
    EXPECT_FALSE(parser.parserError());
    // After the abort not even the end of "b" is reported, and neither "c" nor the end of "a"
    // follows.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"<a@1", "<b@1"}));

    Platform::Testing::TemporaryDirectory dir;
    EXPECT_FALSE(XMLParser::parserWithContentsOfFile(dir.path() + "/missing.xml"));
    EXPECT_FALSE(XMLParser::parserWithContentsOfFile(dir.path()));  // a folder is not a document
}

TEST(XMLParser, ExternalEntitiesAreNeverLoaded) {
    Platform::Testing::TemporaryDirectory dir;
    // The file really exists and the entity below names it by its full path, so its text would
    // show up in the events if the entity were loaded.
    std::ofstream(dir.path() + "/secret.txt") << "SECRET";
    Recorder recorder;
    XMLParser parser("<?xml version='1.0'?><!DOCTYPE a [<!ENTITY x SYSTEM 'file://" + dir.path() +
                     "/secret.txt'>]><a>&x;</a>");
    parser.setDelegate(&recorder);
    // The result is left open: the parser may fail or skip the entity, as long as the file's text
    // does not reach the delegate.
    parser.parse();
    for (const auto& e : recorder.events) EXPECT_EQ(e.find("SECRET"), std::string::npos) << e;
}

}  // namespace
