/*
 * Keeps header fields as an ordered list that may repeat a name, and derives the scheme from the
 * URL text on demand. setValue collapses a name to one entry, addValue lets entries pile up, and
 * valueForHTTPHeaderField merges them when read.
 */
#include "Platform/Foundation/URLRequest.h"

#include <algorithm>
#include <cctype>

#include "Platform/Foundation/TextHelpers.h"

namespace Platform {

URLRequest::URLRequest(std::string url, CachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(const std::string& name) const {
    // Several fields of one name read as one value, joined like the platform joins them.
    std::optional<std::string> value;
    for (const auto& [field, v] : headers_) {
        if (!equalsIgnoringASCIICase(field, name)) continue;
        // Values "a" and "b" give "a,b"; an empty first value still counts, giving ",b".
        value = value ? *value + "," + v : v;
    }
    return value;
}

void URLRequest::setValue(const std::optional<std::string>& value, const std::string& field) {
    // Erasing first means a replaced field moves to the end of the list.
    std::erase_if(headers_, [&](const auto& h) { return equalsIgnoringASCIICase(h.first, field); });
    if (value) headers_.emplace_back(field, *value);
}

void URLRequest::addValue(const std::string& value, const std::string& field) {
    headers_.emplace_back(field, value);
}

std::string URLRequest::scheme() const {
    const auto colon = url_.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    // A colon alone does not make a scheme: in "a/b:c" the "/" before it yields an empty result.
    const bool valid = std::all_of(url_.begin(), url_.begin() + colon, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return valid && std::isalpha(static_cast<unsigned char>(url_[0])) ? url_.substr(0, colon)
                                                                      : std::string();
}

}  // namespace Platform
