#pragma once
// One access origin compiled into up to four conditions on a URL: scheme, host, port and path.
// An absent condition matches everything; a URL is matched when every present condition holds.
// Immutable once made, so it may be read from several threads at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {
class Regex;
class URL;
}  // namespace Platform

class QRLWhitelistPattern {
  public:
    /// The parts of a URL a pattern looks at. A missing host or path reads as empty text.
    struct Components {
        Components(std::string_view scheme, std::string_view host, std::optional<int> port,
                   std::string_view path);
        std::string_view scheme;
        std::string_view host;
        std::optional<int> port;
        std::string_view path;
        // Worked out once for all the patterns a URL is tried against.
        bool schemeIsPlain;
        bool hostIsPlain;
    };

    /// The text escaped as a literal for a regular expression; with wildcards, every "*" matches
    /// any text and a trailing "/*" makes the part from its slash on optional. Ends with "$", so
    /// a match from the first character is a whole match.
    static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

    /// Scheme: absent or "*" is no condition. Host: "*" is no condition; "*.domain" matches the
    /// domain and any subdomain of it; an absent host matches only URLs without one. Port: absent
    /// or "*" is no condition. Path: absent or "/*" is no condition, "*" is a wildcard in it.
    QRLWhitelistPattern(const std::optional<std::string>& scheme,
                        const std::optional<std::string>& host,
                        const std::optional<std::string>& port,
                        const std::optional<std::string>& path);
    ~QRLWhitelistPattern();

    bool matches(const Platform::URL& url) const;
    bool matches(const Components& url) const;

    /// What a whitelist may file the pattern under to find it quickly: the lower-cased scheme and
    /// host texts a plain ASCII URL must have for this pattern to match it (absent: any). A
    /// pattern can only match URLs its keys admit; matching itself still decides.
    struct IndexKeys {
        std::optional<std::string> scheme;
        std::optional<std::string> host;    // the whole host
        std::optional<std::string> domain;  // for "*.domain": the domain itself or a dotted suffix
    };
    IndexKeys indexKeys() const;

  private:
    // A compiled condition. Scheme and host conditions are literal texts (a host possibly with
    // the "*." prefix), so for plain ASCII components they are decided by comparing text, which
    // gives the regular expression's own answer without running it; anything else runs it.
    struct Condition {
        enum class Form { Expression, Literal, Subdomains };
        std::shared_ptr<const Platform::Regex> regex;
        Form form = Form::Expression;
        std::string literal;  // Literal / Subdomains: the text the expression spells, ASCII

        bool present() const { return regex != nullptr; }
        bool matches(std::string_view component, bool componentIsPlain) const;
    };

    Condition makeCondition(const std::string& regex, unsigned options, Condition::Form form,
                            std::string literal);

    Condition _scheme;  // case-insensitive
    Condition _host;    // case-insensitive
    std::optional<std::int64_t> _port;
    Condition _path;  // case-sensitive
    // Set when a condition could not be compiled: such a pattern admits nothing rather than
    // everything.
    bool _unusable = false;
};
