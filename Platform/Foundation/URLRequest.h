#pragma once
// A request for a URL as the web view and the URL-loading code pass it around: the URL text,
// the main document it belongs to (when the engine says), the HTTP method, header fields, body,
// cache policy and timeout. A value; copying is cheap enough for the few requests a page makes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

class URLRequest {
  public:
    enum class CachePolicy {
        useProtocolCachePolicy = 0,
        reloadIgnoringLocalCacheData = 1,
        returnCacheDataElseLoad = 2,
        returnCacheDataDontLoad = 3,
    };
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    /// The platform's default timeout of a request, in seconds.
    static constexpr double kDefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(std::string url,
                        CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval);

    /// The absolute URL text ("" for a request without URL).
    const std::string& URL() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }

    /// The URL of the top-level document this request belongs to. Absent when the engine does
    /// not say (WebKitGTK's navigation decisions do not tell which frame navigates).
    const std::optional<std::string>& mainDocumentURL() const { return mainDocumentURL_; }
    void setMainDocumentURL(std::optional<std::string> url) { mainDocumentURL_ = std::move(url); }

    const std::string& HTTPMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }

    /// Header fields in the order they were set; names compare case-insensitively.
    const HeaderFields& allHTTPHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;
    /// Replaces the field (every field of that name), or removes it when `value` is absent.
    void setValue(const std::optional<std::string>& value, const std::string& field);
    /// Adds a field, keeping the ones of the same name.
    void addValue(const std::string& value, const std::string& field);

    const std::vector<std::uint8_t>& HTTPBody() const { return body_; }
    void setHTTPBody(std::vector<std::uint8_t> body) { body_ = std::move(body); }

    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    /// The URL's scheme as written before the first ":" (empty when there is none).
    std::string scheme() const;

  private:
    std::string url_;
    std::optional<std::string> mainDocumentURL_;
    std::string method_ = "GET";
    HeaderFields headers_;
    std::vector<std::uint8_t> body_;
    CachePolicy cachePolicy_ = CachePolicy::useProtocolCachePolicy;
    double timeoutInterval_ = kDefaultTimeoutInterval;
};

}  // namespace Platform
