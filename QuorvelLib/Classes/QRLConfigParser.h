#pragma once
// Reads config.xml as a stream of XML events: the plugin map (service name → class name), the
// plugins to start with the view, the access origins of the whitelist, the start page and the
// preferences. Names that key a dictionary are lower-cased; values are kept as text.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/XMLParser.h"

class QRLConfigParser : public Platform::XMLParserDelegate {
  public:
    /// The source the fatal parse error is reported against.
    static constexpr const char* kSourceName = "QuorvelLib/Classes/QRLConfigParser";

    QRLConfigParser();

    void parserDidStartElement(Platform::XMLParser& parser, const std::string& elementName,
                               const std::map<std::string, std::string>& attributes) override;
    void parserDidEndElement(Platform::XMLParser& parser, const std::string& elementName) override;
    /// config.xml is part of the application build: a malformed one stops the program.
    void parserParseErrorOccurred(Platform::XMLParser& parser,
                                  const std::string& description) override;

    const std::optional<std::string>& featureName() const { return featureName_; }
    /// Lower-cased service name → plugin class name.
    std::map<std::string, std::string>& pluginsDict() { return pluginsDict_; }
    /// Lower-cased preference name → value text.
    QRLValue& settings() { return settings_; }
    std::vector<std::string>& whitelistHosts() { return whitelistHosts_; }
    const std::optional<std::string>& startPage() const { return startPage_; }
    std::vector<std::string>& startupPluginNames() { return startupPluginNames_; }

    void setPluginsDict(std::map<std::string, std::string> d) { pluginsDict_ = std::move(d); }
    void setSettings(QRLValue s) { settings_ = std::move(s); }
    void setWhitelistHosts(std::vector<std::string> h) { whitelistHosts_ = std::move(h); }
    void setStartPage(std::optional<std::string> p) { startPage_ = std::move(p); }
    void setStartupPluginNames(std::vector<std::string> n) { startupPluginNames_ = std::move(n); }

  private:
    std::optional<std::string> featureName_;
    std::map<std::string, std::string> pluginsDict_;
    QRLValue settings_ = QRLValue::object();
    std::vector<std::string> whitelistHosts_;
    std::optional<std::string> startPage_;
    std::vector<std::string> startupPluginNames_;
};
