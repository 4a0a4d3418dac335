#include "Platform/Foundation/URL.h"

#include <uriparser/Uri.h>

namespace Platform {
namespace {

constexpr int kMaxPort = 65535;

// uriparser's parse result, released when it goes out of scope.
struct ParsedUri {
    UriUriA uri{};
    bool parsed = false;

    ParsedUri(const char* first, const char* afterLast) {
        const char* errorPosition = nullptr;
        parsed = uriParseSingleUriExA(&uri, first, afterLast, &errorPosition) == URI_SUCCESS;
    }
    ~ParsedUri() {
        if (parsed) uriFreeUriMembersA(&uri);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;
};

// The decimal value of the port digits, absent when there are none or the value is no port.
std::optional<int> portValue(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMaxPort) return std::nullopt;
    }
    return value;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<URL> URL::URLWithString(std::string_view text) {
    if (text.empty()) return std::nullopt;

    URL url{std::string(text)};
    const std::string& t = url.text_;
    const char* const base = t.data();
    const ParsedUri parsed(base, base + t.size());
    if (!parsed.parsed) return std::nullopt;
    const UriUriA& uri = parsed.uri;

    // uriparser marks a missing part with a null pointer and an empty one with an empty range;
    // an empty range is not read, so it may point anywhere.
    auto rangeOf = [base](const UriTextRangeA& r) {
        Range range;
        if (r.first == nullptr) return range;
        range.present = true;
        range.length = static_cast<std::size_t>(r.afterLast - r.first);
        if (range.length > 0) range.offset = static_cast<std::size_t>(r.first - base);
        return range;
    };

    url.scheme_ = rangeOf(uri.scheme);
    url.host_ = rangeOf(uri.hostText);
    url.query_ = rangeOf(uri.query);
    url.fragment_ = rangeOf(uri.fragment);
    if (const Range port = rangeOf(uri.portText); port.present)
        url.port_ = portValue(std::string_view(t).substr(port.offset, port.length));

    const Range userInfo = rangeOf(uri.userInfo);
    if (userInfo.present) {
        const std::string_view info = std::string_view(t).substr(userInfo.offset, userInfo.length);
        const std::size_t colon = info.find(':');
        url.user_ = {userInfo.offset, colon == std::string_view::npos ? info.size() : colon, true};
        if (colon != std::string_view::npos)
            url.password_ = {userInfo.offset + colon + 1, info.size() - colon - 1, true};
    }

    // The path runs from the end of the authority (or of "scheme:") to "?", "#" or the end. The
    // syntax allows none of "/", "?" and "#" inside an authority, so its end is the first of them.
    std::size_t pathStart = url.scheme_.present ? url.scheme_.length + 1 : 0;
    if (url.host_.present) {
        pathStart = t.find_first_of("/?#", pathStart + 2);
        if (pathStart == std::string::npos) pathStart = t.size();
    }
    std::size_t pathEnd = t.size();
    if (url.query_.present) {
        pathEnd = t.find('?', pathStart);
    } else if (url.fragment_.present) {
        pathEnd = t.find('#', pathStart);
    }
    if (pathEnd == std::string::npos) pathEnd = t.size();
    url.path_ = {pathStart, pathEnd - pathStart, true};
    return url;
}

std::string URL::resourceSpecifier() const {
    if (!scheme_.present) return text_;
    return text_.substr(scheme_.length + 1);
}

bool URL::isFileURL() const {
    return scheme_.present &&
           equalsIgnoringASCIICase(std::string_view(text_).substr(0, scheme_.length), "file");
}

std::optional<std::string> URL::part(const Range& range) const {
    if (!range.present) return std::nullopt;
    return text_.substr(range.offset, range.length);
}

}  // namespace Platform
