/*
 * Turns the scheme, host, port and path of an access entry into conditions and tests URLs against
 * them. The constructor builds an escaped regular expression for each text part through
 * regexFromPattern and makeCondition, keeping the plain text beside it for scheme and host.
 * Condition::matches then decides by comparing text where it can and by the expression otherwise.
 * Both routes must give the same answer, so a change to one needs the same change in the other.
 * The index keys come from the same stored texts.
 */
#include "QuorvelLib/Classes/QRLWhitelistPattern.h"

#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/URL.h"

namespace {

// `from` must not be empty: an empty text is found at every position, so the loop would not end.
// The search resumes after each inserted text, so replacements are not scanned again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Printable ASCII only: no letter with a non-ASCII case partner, no line end "$" could stop at.
bool isPlainAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Must accept the same characters as the class "[a-z0-9.-]" that the constructor puts before a
// "*." domain.
bool isSubdomainCharacter(char c) {
    c = lower(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::string QRLWhitelistPattern::regexFromPattern(std::string_view pattern, bool allowWildcards) {
    std::string regex = Platform::Regex::escapedPatternForString(pattern);
    if (allowWildcards) {
        regex = replaceAll(std::move(regex), "\\*", ".*");
        // A path ending in "/*" also admits the path without that last slash.
        constexpr std::string_view kSlashStar = "\\/.*";
        // The size test comes first because the subtraction would wrap around on a shorter text.
        // For example, "\/docs\/.*" becomes "\/docs(\/.*)?", which admits "/docs" and "/docs/a"
        // but not "/docsx".
        if (regex.size() >= kSlashStar.size() &&
            regex.compare(regex.size() - kSlashStar.size(), kSlashStar.size(), kSlashStar) == 0) {
            regex.replace(regex.size() - kSlashStar.size(), kSlashStar.size(), "(\\/.*)?");
        }
    }
    return regex + "$";
}

QRLWhitelistPattern::Condition QRLWhitelistPattern::makeCondition(const std::string& regex,
                                                                  unsigned options,
                                                                  Condition::Form form,
                                                                  std::string literal) {
    Condition condition;
    condition.regex = Platform::Regex::regularExpressionWithPattern(regex, options);
    // A null expression makes present() false, which matches() would take for no condition; the
    // flag makes it refuse first.
    if (!condition.regex) _unusable = true;
    condition.form = isPlainAscii(literal) ? form : Condition::Form::Expression;
    condition.literal = std::move(literal);
    return condition;
}

QRLWhitelistPattern::QRLWhitelistPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path) {
    using Form = Condition::Form;
    using Platform::Regex;
    if (scheme && *scheme != "*") {
        _scheme = makeCondition(regexFromPattern(*scheme, false), Regex::CaseInsensitive,
                                Form::Literal, *scheme);
    }
    // An absent host still gets a condition, built from empty text, so it is not the same as "*".
    if (!host || *host != "*") {
        const std::string text = host.value_or(std::string());
        if (text.rfind("*.", 0) == 0) {
            const std::string domain = text.substr(2);
            _host = makeCondition("([a-z0-9.-]*\\.)?" + regexFromPattern(domain, false),
                                  Regex::CaseInsensitive, Form::Subdomains, domain);
        } else {
            _host = makeCondition(regexFromPattern(text, false), Regex::CaseInsensitive,
                                  Form::Literal, text);
        }
    }
    if (port && *port != "*") _port = Platform::textIntegerValue(*port);
    // Paths stay with the expression, since they may hold wildcards and their case counts.
    if (path && *path != "/*")
        _path = makeCondition(regexFromPattern(*path, true), Regex::None, Form::Expression, "");
}

QRLWhitelistPattern::~QRLWhitelistPattern() = default;

QRLWhitelistPattern::Components::Components(std::string_view scheme, std::string_view host,
                                            std::optional<int> port, std::string_view path)
    : scheme(scheme),
      host(host),
      port(port),
      path(path),
      schemeIsPlain(isPlainAscii(scheme)),
      hostIsPlain(isPlainAscii(host)) {}

bool QRLWhitelistPattern::Condition::matches(std::string_view component,
                                             bool componentIsPlain) const {
    if (form == Form::Expression || !componentIsPlain) return regex->hasMatch(component, true);
    if (form == Form::Literal) return equalsIgnoringCase(component, literal);
    // "([a-z0-9.-]*\.)?domain$": the domain itself, or the domain after a dot preceded only by
    // letters, digits, dots and hyphens.
    if (component.size() < literal.size()) return false;
    // Cannot wrap, as shorter components have already been refused. With the literal
    // "example.com", "a.example.com" gives 13 - 11 = 2 and the prefix "a.", which passes;
    // "badexample.com" gives the prefix "bad", which has no final dot and fails.
    const std::size_t prefixLength = component.size() - literal.size();
    if (!equalsIgnoringCase(component.substr(prefixLength), literal)) return false;
    if (prefixLength == 0) return true;
    const std::string_view prefix = component.substr(0, prefixLength);
    if (prefix.back() != '.') return false;
    for (char c : prefix) {
        if (!isSubdomainCharacter(c)) return false;
    }
    return true;
}

// A condition in Expression form yields no key, so the pattern is filed more widely rather than
// missed.
QRLWhitelistPattern::IndexKeys QRLWhitelistPattern::indexKeys() const {
    IndexKeys keys;
    if (_scheme.present() && _scheme.form == Condition::Form::Literal) {
        keys.scheme = Platform::lowercaseString(_scheme.literal);
    }
    if (_host.present() && _host.form == Condition::Form::Literal) {
        keys.host = Platform::lowercaseString(_host.literal);
    } else if (_host.present() && _host.form == Condition::Form::Subdomains) {
        keys.domain = Platform::lowercaseString(_host.literal);
    }
    return keys;
}

bool QRLWhitelistPattern::matches(const Platform::URL& url) const {
    // Components holds views, so these strings must outlive it.
    const std::string scheme = url.scheme().value_or(std::string());
    const std::string host = url.host().value_or(std::string());
    const std::string path = url.path();
    return matches(Components{scheme, host, url.port(), path});
}

bool QRLWhitelistPattern::matches(const Components& url) const {
    if (_unusable) return false;
    if (_scheme.present() && !_scheme.matches(url.scheme, url.schemeIsPlain)) return false;
    if (_host.present() && !_host.matches(url.host, url.hostIsPlain)) return false;
    // A URL that reports no port fails any pattern that names one.
    if (_port && (!url.port || *url.port != *_port)) return false;
    if (_path.present() && !_path.matches(url.path, false)) return false;
    return true;
}
