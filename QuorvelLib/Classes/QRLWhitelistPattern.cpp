#include "QuorvelLib/Classes/QRLWhitelistPattern.h"

#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/URL.h"

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

}  // namespace

std::string QRLWhitelistPattern::regexFromPattern(std::string_view pattern, bool allowWildcards) {
    std::string regex = Platform::Regex::escapedPatternForString(pattern);
    if (allowWildcards) {
        regex = replaceAll(std::move(regex), "\\*", ".*");
        // A path ending in "/*" also admits the path without that last slash.
        constexpr std::string_view kSlashStar = "\\/.*";
        if (regex.size() >= kSlashStar.size() &&
            regex.compare(regex.size() - kSlashStar.size(), kSlashStar.size(), kSlashStar) == 0) {
            regex.replace(regex.size() - kSlashStar.size(), kSlashStar.size(), "(\\/.*)?");
        }
    }
    return regex + "$";
}

QRLWhitelistPattern::QRLWhitelistPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path) {
    using Platform::Regex;
    auto compile = [this](const std::string& regex, unsigned options) {
        auto compiled = Regex::regularExpressionWithPattern(regex, options);
        if (!compiled) _unusable = true;
        return compiled;
    };
    if (scheme && *scheme != "*") _scheme = compile(regexFromPattern(*scheme, false), Regex::CaseInsensitive);
    if (!host || *host != "*") {
        const std::string text = host.value_or(std::string());
        if (text.rfind("*.", 0) == 0) {
            _host = compile("([a-z0-9.-]*\\.)?" + regexFromPattern(std::string_view(text).substr(2), false),
                            Regex::CaseInsensitive);
        } else {
            _host = compile(regexFromPattern(text, false), Regex::CaseInsensitive);
        }
    }
    if (port && *port != "*") _port = Platform::textIntegerValue(*port);
    if (path && *path != "/*") _path = compile(regexFromPattern(*path, true), Regex::None);
}

QRLWhitelistPattern::~QRLWhitelistPattern() = default;

bool QRLWhitelistPattern::matches(const Platform::URL& url) const {
    const std::string scheme = url.scheme().value_or(std::string());
    const std::string host = url.host().value_or(std::string());
    const std::string path = url.path();
    return matches(Components{scheme, host, url.port(), path});
}

bool QRLWhitelistPattern::matches(const Components& url) const {
    if (_unusable) return false;
    if (_scheme && !_scheme->hasMatch(url.scheme, true)) return false;
    if (_host && !_host->hasMatch(url.host, true)) return false;
    if (_port && (!url.port || *url.port != *_port)) return false;
    if (_path && !_path->hasMatch(url.path, true)) return false;
    return true;
}
