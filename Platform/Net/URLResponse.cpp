/*
 * Builds response values and looks up their header fields. An HTTP response first folds its fields
 * into a list that holds each name once, then reads the MIME type and the expected length back out
 * of that list through the public lookup.
 */
#include "Platform/Net/URLResponse.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Platform/Foundation/TextHelpers.h"

namespace Platform {
namespace {

std::string trimmed(std::string_view text) {
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

URLResponse URLResponse::responseWithURL(std::string url, std::optional<std::string> mimeType,
                                         std::int64_t expectedContentLength) {
    URLResponse response;
    response.url_ = std::move(url);
    response.mimeType_ = std::move(mimeType);
    response.expectedContentLength_ = expectedContentLength;
    return response;
}

URLResponse URLResponse::HTTPResponseWithURL(std::string url, int statusCode,
                                             HeaderFields headerFields) {
    URLResponse response;
    response.url_ = std::move(url);
    response.isHTTP_ = true;
    response.statusCode_ = statusCode;
    // The spelling and position of the first occurrence win: "Accept: a" followed by "accept: b"
    // leaves one field "Accept" with the value "a, b".
    for (auto& [name, value] : headerFields) {
        auto same = std::find_if(response.headerFields_.begin(), response.headerFields_.end(),
                                 [&name = name](const auto& field) {
                                     return equalsIgnoringASCIICase(field.first, name);
                                 });
        if (same == response.headerFields_.end()) {
            response.headerFields_.emplace_back(std::move(name), std::move(value));
        } else {
            same->second += ", " + value;
        }
    }
    if (const auto type = response.valueForHTTPHeaderField("Content-Type")) {
        // Without a ';' find gives npos and substr keeps the whole value. "Text/HTML;
        // charset=utf-8" becomes "text/html".
        std::string mime = trimmed(std::string_view(*type).substr(0, type->find(';')));
        if (!mime.empty()) response.mimeType_ = lowercaseString(mime);
    }
    if (const auto length = response.valueForHTTPHeaderField("Content-Length")) {
        const std::string text = trimmed(*length);
        std::int64_t value = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be one number that fits and is not negative. "12x", "-5" and the
        // joined repeat "5, 5" all leave the length at -1.
        if (error == std::errc() && end == text.data() + text.size() && value >= 0) {
            response.expectedContentLength_ = value;
        }
    }
    return response;
}

std::optional<std::string> URLResponse::valueForHTTPHeaderField(const std::string& name) const {
    for (const auto& [field, value] : headerFields_) {
        if (equalsIgnoringASCIICase(field, name)) return value;
    }
    return std::nullopt;
}

}  // namespace Platform
