/*
 * Collects the settings of config.xml from start and end events, without building a tree. The
 * state that links one event to the next is the current feature's name: a feature's start sets it,
 * the params that follow are filed under it, and its end clears it. The other results are appended
 * to or overwritten as elements arrive, so they are complete once the parse has ended.
 */
#include "QuorvelLib/Classes/QRLConfigParser.h"

#include "Platform/Foundation/TextValues.h"
#include "QuorvelLib/Classes/QRLAssert.h"

namespace {

// Keeps a missing attribute (absent) apart from an empty one (""): a preference with value="" is
// stored, one without a value is skipped.
std::optional<std::string> attribute(const std::map<std::string, std::string>& attributes,
                                     const char* name) {
    const auto it = attributes.find(name);
    if (it == attributes.end()) return std::nullopt;
    return it->second;
}

}  // namespace

QRLConfigParser::QRLConfigParser() {
    whitelistHosts_.reserve(30);
    // These three patterns stay ahead of the origins that access elements append later.
    whitelistHosts_ = {"file:///*", "content:///*", "data:///*"};
    startupPluginNames_.reserve(8);
}

void QRLConfigParser::parserDidStartElement(Platform::XMLParser& /*parser*/,
                                            const std::string& elementName,
                                            const std::map<std::string, std::string>& attributes) {
    if (elementName == "preference") {
        // A preference needs both; one without a value would otherwise read as "" (false, 0)
        // instead of falling back to its default.
        const auto name = attribute(attributes, "name");
        const auto value = attribute(attributes, "value");
        if (!name || !value) return;
        // Of several preferences whose names differ in case alone, the last one wins.
        settings_[Platform::lowercaseString(*name)] = *value;
    } else if (elementName == "feature") {
        // A feature without a name opens nothing, so its params have no effect.
        const auto name = attribute(attributes, "name");
        featureName_ =
            name ? std::optional<std::string>(Platform::lowercaseString(*name)) : std::nullopt;
    } else if (featureName_ && elementName == "param") {
        const std::string paramName =
            Platform::lowercaseString(attribute(attributes, "name").value_or(""));
        const auto value = attribute(attributes, "value");
        if (paramName == "ios-package" && value) pluginsDict_[*featureName_] = *value;
        // Two spellings start a plugin: a param named "onload" whose value is exactly "true", or
        // an onload attribute on a param of any name, compared without case. So value="True" does
        // not count, while onload="True" does.
        const bool onloadParam = paramName == "onload" && value && *value == "true";
        const bool onloadAttribute =
            Platform::lowercaseString(attribute(attributes, "onload").value_or("")) == "true";
        // The name is already lower-cased here, so it matches the keys of pluginsDict_.
        if (onloadParam || onloadAttribute) startupPluginNames_.push_back(*featureName_);
    } else if (elementName == "access") {
        if (auto origin = attribute(attributes, "origin")) whitelistHosts_.push_back(*origin);
    } else if (elementName == "content") {
        if (auto src = attribute(attributes, "src")) startPage_ = *src;
    }
}

void QRLConfigParser::parserDidEndElement(Platform::XMLParser& /*parser*/,
                                          const std::string& elementName) {
    // The end of a param must leave the name in place, since more params of the same feature may
    // follow.
    if (elementName == "feature") featureName_.reset();
}

void QRLConfigParser::parserParseErrorOccurred(Platform::XMLParser& parser,
                                               const std::string& /*description*/) {
    QRLAssert(false, kSourceName, "config.xml parse error line %ld col %ld", parser.lineNumber(),
              parser.columnNumber());
}
