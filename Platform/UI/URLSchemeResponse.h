#pragma once
// The answer a URL-scheme handler gives: an HTTP status, header fields and the body. The page
// sees exactly these (a fetch() reads the status, the headers and the body).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

class URLSchemeResponse {
  public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    URLSchemeResponse() = default;
    URLSchemeResponse(int statusCode, HeaderFields headers, std::vector<std::uint8_t> body)
        : statusCode_(statusCode), headers_(std::move(headers)), body_(std::move(body)) {}

    int statusCode() const { return statusCode_; }
    /// Header fields in order; a "Content-Type" field gives the body's MIME type.
    const HeaderFields& headers() const { return headers_; }
    const std::vector<std::uint8_t>& body() const { return body_; }
    std::vector<std::uint8_t> takeBody() { return std::move(body_); }

  private:
    int statusCode_ = 200;
    HeaderFields headers_;
    std::vector<std::uint8_t> body_;
};

}  // namespace Platform
