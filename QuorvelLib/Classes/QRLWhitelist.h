#pragma once
// The network-access whitelist built from config.xml's access origins: which schemes it governs
// and which URLs the web content may reach. Built once and only read afterwards, so the
// controller, the command delegate and the URL-loading threads may ask it at the same time.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Platform {
class URL;
}
class QRLWhitelistPattern;

class QRLWhitelist {
  public:
    using Patterns = std::vector<std::shared_ptr<QRLWhitelistPattern>>;
    using Schemes = std::unordered_set<std::string>;

    /// Adds every origin in order.
    explicit QRLWhitelist(const std::vector<std::string>& array);
    ~QRLWhitelist();
    // Shared by reference (the controller, the delegate and the URL protocol hold one object).
    QRLWhitelist(const QRLWhitelist&) = delete;
    QRLWhitelist& operator=(const QRLWhitelist&) = delete;

    /// Adds one access origin: "*" grants unlimited access (later entries are then ignored);
    /// others are read as [scheme://][host][:port][/path] and become one pattern, or two (http
    /// and https) without a scheme. Entries that do not fit are dropped silently.
    void addWhiteListEntry(const std::string& origin);

    /// True when the whitelist decides about URLs of this scheme (any case): always for http,
    /// https, ftp and ftps; for others when access is unlimited or an entry names the scheme.
    bool schemeIsAllowed(const std::string& scheme) const;
    /// True when the URL may be reached; a refusal logs the rejection line.
    bool URLIsAllowed(const Platform::URL& url) const { return URLIsAllowed(url, true); }
    bool URLIsAllowed(const Platform::URL& url, bool logFailure) const;
    /// The rejection line for the URL.
    std::string errorStringForURL(const Platform::URL& url) const;
    /// Exactly four "."-separated parts, each "*" or a whole number from 0 to 255.
    bool isIPv4Address(std::string_view text) const;

    /// Every origin given to the whitelist, in order, whether it was used or not: another
    /// process builds the same whitelist from them.
    const std::vector<std::string>& origins() const { return origins_; }

    /// The patterns in entry order; absent when access is unlimited.
    const std::optional<Patterns>& whitelist() const { return whitelist_; }
    /// The schemes the entries named; absent when every scheme is governed.
    const std::optional<Schemes>& permittedSchemes() const { return permittedSchemes_; }
    const std::string& whitelistRejectionFormatString() const {
        return whitelistRejectionFormatString_;
    }
    void setWhitelist(std::optional<Patterns> patterns);
    void setPermittedSchemes(std::optional<Schemes> schemes) {
        permittedSchemes_ = std::move(schemes);
    }
    void setWhitelistRejectionFormatString(std::string format) {
        whitelistRejectionFormatString_ = std::move(format);
    }

  private:
    // The patterns filed by the scheme and host they admit, so a URL is tried only against the
    // patterns that could match it. Kept in step with `whitelist_`.
    struct Index;
    void addToIndex(const QRLWhitelistPattern& pattern);
    bool anyPatternMatches(const void* components, std::string_view lowerScheme) const;

    std::vector<std::string> origins_;
    std::optional<Patterns> whitelist_ = Patterns();
    std::shared_ptr<Index> index_;
    std::optional<Schemes> permittedSchemes_ = Schemes();
    std::string whitelistRejectionFormatString_ = "ERROR whitelist rejection: url='%@'";
};
