// Reads arbitrary bytes as config.xml: the XML reader walks them and the configuration reader
// takes its events. A malformed document is a fatal build defect in the program; here the error
// event is only noted, so the walk up to it is what gets exercised. Whatever was read must be
// usable: the origins build a whitelist that answers, the settings read as booleans and numbers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/XMLParser.h"
#include "QuorvelLib/Classes/QRLConfigParser.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace {

// Passes the element events on and keeps the error to itself.
class ErrorNotingDelegate : public Platform::XMLParserDelegate {
  public:
    explicit ErrorNotingDelegate(QRLConfigParser& config) : config_(config) {}
    void parserDidStartElement(Platform::XMLParser& parser, const std::string& name,
                               const Platform::XMLParser::Attributes& attributes) override {
        config_.parserDidStartElement(parser, name, attributes);
    }
    void parserDidEndElement(Platform::XMLParser& parser, const std::string& name) override {
        config_.parserDidEndElement(parser, name);
    }
    void parserParseErrorOccurred(Platform::XMLParser& parser, const std::string&) override {
        if (parser.lineNumber() < 1 || parser.columnNumber() < 1) {
            std::fputs("FuzzConfigParser: error without a position\n", stderr);
            std::abort();
        }
    }

  private:
    QRLConfigParser& config_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Platform::Log::setSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;

    QRLConfigParser config;
    ErrorNotingDelegate delegate(config);
    Platform::XMLParser parser(std::string(reinterpret_cast<const char*>(data), size));
    parser.setDelegate(&delegate);
    parser.parse();

    if (config.whitelistHosts().size() < 3 || config.whitelistHosts()[0] != "file:///*")
        std::abort();
    const QRLWhitelist whitelist(config.whitelistHosts());
    for (const char* text :
         {"http://example.org/a", "file:///x", "myapp://cb", "https://[::1]:8/"}) {
        if (auto url = Platform::URL::URLWithString(text)) whitelist.URLIsAllowed(*url);
    }
    for (const auto& [key, value] : config.settings().items()) {
        if (key != Platform::lowercaseString(key) || !value.is_string()) std::abort();
        Platform::objectBoolValue(value);
        Platform::objectDoubleValue(value);
    }
    for (const auto& [service, className] : config.pluginsDict()) {
        if (service != Platform::lowercaseString(service)) std::abort();
    }
    return 0;
}
