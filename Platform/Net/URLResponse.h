#pragma once
// The head of a connection's answer: the URL it came from (after redirects), the MIME type,
// the expected length of the body and, for HTTP, the status and the header fields. A value.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

class URLResponse {
  public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    /// A response of a URL that is not HTTP (a local file).
    static URLResponse responseWithURL(std::string url, std::optional<std::string> mimeType,
                                       std::int64_t expectedContentLength);
    /// An HTTP response: the header fields in the order they came, each name once (values of a
    /// repeated field joined with ", "); MIME type and expected length are read from them.
    static URLResponse HTTPResponseWithURL(std::string url, int statusCode,
                                           HeaderFields headerFields);

    const std::string& URL() const { return url_; }
    /// The "Content-Type" without its parameters, lower-cased; absent when none was given.
    const std::optional<std::string>& MIMEType() const { return mimeType_; }
    /// The "Content-Length" (or a file's size); −1 when the answer does not say.
    std::int64_t expectedContentLength() const { return expectedContentLength_; }

    bool isHTTP() const { return isHTTP_; }
    int statusCode() const { return statusCode_; }
    const HeaderFields& allHeaderFields() const { return headerFields_; }
    /// The value of a field, the name compared without regard to letter case.
    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const;

  private:
    std::string url_;
    std::optional<std::string> mimeType_;
    std::int64_t expectedContentLength_ = -1;
    bool isHTTP_ = false;
    int statusCode_ = 0;
    HeaderFields headerFields_;
};

}  // namespace Platform
