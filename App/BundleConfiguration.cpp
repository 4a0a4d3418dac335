/*
 * Pulls a few identity fields out of config.xml with an event-driven parser. read() gives the
 * parser an IdentityReader, which tracks its depth in the document and writes straight into the
 * configuration being built. After a successful parse the name and author are trimmed. A file that
 * fails to parse yields only the error text, even if some fields were already filled.
 */
#include "App/BundleConfiguration.h"

#include <map>

#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/XMLParser.h"

namespace {

/// Collects the widget's attributes and the text of its <name> and <author> children.
class IdentityReader : public Platform::XMLParserDelegate {
  public:
    explicit IdentityReader(BundleConfiguration& out) : out_(out) {}

    void parserDidStartElement(Platform::XMLParser&, const std::string& elementName,
                               const std::map<std::string, std::string>& attributes) override {
        // The root is depth 1 and its children depth 2, so a <name> nested deeper is not taken for
        // the widget's own.
        ++depth_;
        // Any child element ends the collecting for good: <name>My <b>big</b> app</name> gives
        // "My", because the end of <b> does not restore text_.
        text_ = nullptr;
        if (depth_ == 1 && elementName == "widget") {
            inWidget_ = true;
            if (auto it = attributes.find("id"); it != attributes.end()) out_.id = it->second;
            if (auto it = attributes.find("version"); it != attributes.end())
                out_.version = it->second;
        } else if (inWidget_ && depth_ == 2 && elementName == "name" && !out_.name) {
            // emplace() marks the name as present before any text arrives, so the first <name>
            // wins. text_ points inside the configuration, which must not move while parsing runs.
            text_ = &out_.name.emplace();
        } else if (inWidget_ && depth_ == 2 && elementName == "author" && !out_.author) {
            text_ = &out_.author.emplace();
            if (auto it = attributes.find("email"); it != attributes.end())
                out_.authorEmail = it->second;
        } else if (inWidget_ && depth_ == 2 && elementName == "icon" && !out_.icon) {
            // An <icon> without src leaves the field unset, so the first one that has src counts.
            if (auto it = attributes.find("src"); it != attributes.end()) out_.icon = it->second;
        }
    }

    void parserDidEndElement(Platform::XMLParser&, const std::string&) override {
        --depth_;
        text_ = nullptr;
    }

    void parserFoundCharacters(Platform::XMLParser&, const std::string& text) override {
        // A parser may deliver one text in several pieces, hence the appending.
        if (text_) *text_ += text;
    }

  private:
    BundleConfiguration& out_;
    int depth_ = 0;
    bool inWidget_ = false;
    std::string* text_ = nullptr;  // the element text being collected, if any
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Without this return, text made only of blanks would give substr() a start of npos, and it
    // would throw.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void trim(std::optional<std::string>& text) {
    if (!text) return;
    *text = trimmed(*text);
    // Blank text becomes absent, so callers need only test for presence.
    if (text->empty()) text.reset();
}

}  // namespace

std::variant<BundleConfiguration, std::string> BundleConfiguration::read(const std::string& path) {
    auto parser = Platform::XMLParser::parserWithContentsOfFile(path);
    if (!parser) return path + ": cannot read config.xml";
    BundleConfiguration configuration;
    IdentityReader reader(configuration);
    parser->setDelegate(&reader);
    if (!parser->parse()) {
        return path + ": " +
               QRLFormat("config.xml parse error line %ld col %ld", parser->lineNumber(),
                         parser->columnNumber()) +
               ": " + parser->parserError().value_or("not well-formed");
    }
    trim(configuration.name);
    trim(configuration.author);
    return configuration;
}
