#include "QuorvelLib/Classes/QRLWhitelist.h"

#include <unordered_map>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLWhitelistPattern.h"

namespace {

// The scheme under which a web URL is asked about a second time, by host and path alone, so
// that entries whose scheme was "*" decide for it.
const std::string kDefaultScheme = "qrl-default-scheme";

bool isAlwaysGoverned(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

const Platform::Regex& entryGrammar() {
    static const auto grammar = Platform::Regex::regularExpressionWithPattern(
        "^((\\*|[A-Za-z-]+)://)?(((\\*\\.)?[^*/:]+)|\\*)?(:(\\d+))?(/.*)?");
    return *grammar;
}

// The path with every byte a URL cannot carry as it is percent-escaped (UTF-8 bytes included);
// escapes already in it are kept, so a path taken from a URL comes back unchanged.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

using PatternList = std::vector<const QRLWhitelistPattern*>;
using KeyedPatterns = std::unordered_map<std::string, PatternList, TextHash, std::equal_to<>>;

struct HostIndex {
    KeyedPatterns byHost;    // patterns for exactly this host
    KeyedPatterns byDomain;  // "*.domain" patterns, by domain
    PatternList anyHost;     // patterns whose host condition is not a plain text
};

}  // namespace

struct QRLWhitelist::Index {
    std::unordered_map<std::string, HostIndex, TextHash, std::equal_to<>> byScheme;
    HostIndex anyScheme;  // patterns whose scheme condition is absent or not a plain text
};

QRLWhitelist::QRLWhitelist(const std::vector<std::string>& array)
    : index_(std::make_shared<Index>()) {
    for (const auto& origin : array) addWhiteListEntry(origin);
}

void QRLWhitelist::setWhitelist(std::optional<Patterns> patterns) {
    whitelist_ = std::move(patterns);
    index_ = std::make_shared<Index>();
    if (!whitelist_) return;
    for (const auto& pattern : *whitelist_) {
        if (pattern) addToIndex(*pattern);
    }
}

void QRLWhitelist::addToIndex(const QRLWhitelistPattern& pattern) {
    const auto keys = pattern.indexKeys();
    HostIndex& hosts = keys.scheme ? index_->byScheme[*keys.scheme] : index_->anyScheme;
    if (keys.host) {
        hosts.byHost[*keys.host].push_back(&pattern);
    } else if (keys.domain) {
        hosts.byDomain[*keys.domain].push_back(&pattern);
    } else {
        hosts.anyHost.push_back(&pattern);
    }
}

bool QRLWhitelist::anyPatternMatches(const void* opaque, std::string_view lowerScheme) const {
    const auto& components = *static_cast<const QRLWhitelistPattern::Components*>(opaque);
    auto tryAll = [&](const PatternList& patterns) {
        for (const auto* pattern : patterns) {
            if (pattern->matches(components)) return true;
        }
        return false;
    };
    if (!components.schemeIsPlain || !components.hostIsPlain) {
        // Outside the index's plain texts: every pattern, in entry order.
        for (const auto& pattern : *whitelist_) {
            if (pattern && pattern->matches(components)) return true;
        }
        return false;
    }
    // The lower-cased host, on the stack for any usual length.
    char buffer[256];
    std::string longHost;
    std::string_view host;
    if (components.host.size() <= sizeof buffer) {
        for (std::size_t i = 0; i < components.host.size(); ++i) {
            const char c = components.host[i];
            buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        host = std::string_view(buffer, components.host.size());
    } else {
        longHost = Platform::lowercaseString(components.host);
        host = longHost;
    }
    auto tryHosts = [&](const HostIndex& hosts) {
        if (!hosts.byHost.empty()) {
            if (auto it = hosts.byHost.find(host); it != hosts.byHost.end() && tryAll(it->second))
                return true;
        }
        if (!hosts.byDomain.empty()) {
            // The host itself and every suffix after one of its dots may be a "*." domain.
            std::string_view suffix = host;
            for (;;) {
                if (auto it = hosts.byDomain.find(suffix);
                    it != hosts.byDomain.end() && tryAll(it->second))
                    return true;
                const std::size_t dot = suffix.find('.');
                if (dot == std::string_view::npos) break;
                suffix.remove_prefix(dot + 1);
            }
        }
        return tryAll(hosts.anyHost);
    };
    if (auto it = index_->byScheme.find(lowerScheme);
        it != index_->byScheme.end() && tryHosts(it->second))
        return true;
    return tryHosts(index_->anyScheme);
}

QRLWhitelist::~QRLWhitelist() = default;

void QRLWhitelist::addWhiteListEntry(const std::string& origin) {
    origins_.push_back(origin);
    if (!whitelist_) return;
    if (origin == "*") {
        QRLLog("Unlimited access to network resources");
        whitelist_.reset();
        permittedSchemes_.reset();
        return;
    }
    const auto match = entryGrammar().firstMatchInString(origin, true);
    if (!match) return;
    auto group = [&](std::size_t index) -> std::optional<std::string> {
        auto text = match->group(origin, index);
        return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    };
    const auto scheme = group(2);
    auto host = group(3);
    const auto port = group(7);
    const auto path = group(8);

    if (!host && scheme && (*scheme == "file" || *scheme == "content")) host = "*";
    auto append = [&](const std::optional<std::string>& patternScheme) {
        whitelist_->push_back(
            std::make_shared<QRLWhitelistPattern>(patternScheme, host, port, path));
        addToIndex(*whitelist_->back());
    };
    if (scheme) {
        append(scheme);
    } else {
        append("http");
        append("https");
    }
    if (permittedSchemes_ && scheme) {
        if (*scheme == "*") {
            permittedSchemes_.reset();
        } else {
            permittedSchemes_->insert(Platform::lowercaseString(*scheme));
        }
    }
}

bool QRLWhitelist::schemeIsAllowed(const std::string& writtenScheme) const {
    // Schemes have no case: "HTTPS" is governed exactly as "https" is.
    const std::string scheme = Platform::lowercaseString(writtenScheme);
    if (isAlwaysGoverned(scheme)) return true;
    return !permittedSchemes_ || permittedSchemes_->count(scheme) != 0;
}

bool QRLWhitelist::URLIsAllowed(const Platform::URL& url, bool logFailure) const {
    if (!whitelist_) return true;
    const std::string writtenScheme = url.scheme().value_or(std::string());
    const std::string scheme = Platform::lowercaseString(writtenScheme);
    auto refuse = [&] {
        if (logFailure) Platform::Log::write(errorStringForURL(url));
        return false;
    };
    if (!schemeIsAllowed(scheme)) return refuse();

    const std::string host = url.host().value_or(std::string());
    const std::string path = url.path();
    // Asked again as a default-scheme URL; that question can only be answered yes when the
    // whitelist governs the default scheme, so it is skipped (and the URL not built) otherwise.
    if (isAlwaysGoverned(scheme) && schemeIsAllowed(kDefaultScheme)) {
        const std::string rebuilt =
            kDefaultScheme + "://" + host + Platform::percentEscaped(path, "-._~!$&'()*+,;=:@/%");
        if (auto defaultURL = Platform::URL::URLWithString(rebuilt)) {
            if (URLIsAllowed(*defaultURL, false)) return true;
        }
    }

    // Any pattern that matches allows the URL, so only those that could are tried.
    const QRLWhitelistPattern::Components components(writtenScheme, host, url.port(), path);
    if (anyPatternMatches(&components, scheme)) return true;
    return refuse();
}

std::string QRLWhitelist::errorStringForURL(const Platform::URL& url) const {
    return QRLFormat(whitelistRejectionFormatString_, url.absoluteString());
}

bool QRLWhitelist::isIPv4Address(std::string_view text) const {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? text.size() - start : dot - start);
        ++parts;
        if (part != "*") {
            // A whole number: digits only; the reading saturates, so long ones are above 255.
            if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
                return false;
            if (Platform::textIntegerValue(part) > 255) return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}
