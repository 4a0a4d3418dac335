#include "Platform/Foundation/URL.h"

#include <sys/stat.h>
#include <unistd.h>
#include <uriparser/Uri.h>

#include <cstdlib>
#include <memory>

#include "Platform/Foundation/TextHelpers.h"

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

// The characters besides letters and digits a URL path holds as they are (RFC 3986 pchar and
// "/"); every other byte of a file path is escaped by the file URL maker.
constexpr std::string_view kPathCharacters = "-._~!$&'()*+,;=:@/";

std::string currentDirectory() {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

bool isExistingDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

std::optional<std::string> URL::decodedPath() const {
    std::optional<std::string> path = removePercentEscapes(this->path());
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    if (path->size() > 1 && path->back() == '/') path->pop_back();
    return path;
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    const std::optional<std::string> path = decodedPath();
    if (!path || path->empty()) return components;
    if ((*path)[0] == '/') components.emplace_back("/");
    std::size_t start = 0;
    while (start <= path->size()) {
        std::size_t end = path->find('/', start);
        if (end == std::string::npos) end = path->size();
        if (end > start) components.push_back(path->substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const {
    std::vector<std::string> components = pathComponents();
    return components.empty() ? std::string() : std::move(components.back());
}

std::optional<URL> URL::URLWithStringRelativeToURL(std::string_view text, const URL& base) {
    if (!base.scheme_.present) return std::nullopt;
    const ParsedUri reference(text.data(), text.data() + text.size());
    const ParsedUri baseUri(base.text_.data(), base.text_.data() + base.text_.size());
    if (!reference.parsed || !baseUri.parsed) return std::nullopt;

    UriUriA resolved{};
    if (uriAddBaseUriExA(&resolved, &reference.uri, &baseUri.uri, URI_RESOLVE_STRICTLY) !=
        URI_SUCCESS) {
        uriFreeUriMembersA(&resolved);
        return std::nullopt;
    }
    int length = 0;
    std::string out;
    if (uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS) {
        out.resize(static_cast<std::size_t>(length) + 1);
        int written = 0;
        if (uriToStringA(out.data(), &resolved, length + 1, &written) != URI_SUCCESS)
            out.clear();
        else
            out.resize(static_cast<std::size_t>(written > 0 ? written - 1 : 0));
    }
    uriFreeUriMembersA(&resolved);
    return URLWithString(out);
}

std::optional<URL> URL::URLByDeletingLastPathComponent() const {
    const std::string path = this->path();
    const std::string last =
        path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (last != "." && last != "..") {
        return URLWithStringRelativeToURL(!path.empty() && path.back() == '/' ? "../" : "./",
                                          *this);
    }
    // A last segment "." or ".." names a directory: resolve it as one, then go up from there.
    const auto asDirectory = URLWithString(text_.substr(0, path_.offset + path_.length) + "/" +
                                           text_.substr(path_.offset + path_.length));
    return asDirectory ? URLWithStringRelativeToURL("../", *asDirectory) : std::nullopt;
}

URL URL::fileURLWithPath(std::string_view path) {
    std::string absolute = !path.empty() && path[0] == '/'
                               ? std::string(path)
                               : currentDirectory() + "/" + std::string(path);
    std::string collapsed;
    collapsed.reserve(absolute.size() + 1);
    for (char c : absolute) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
        collapsed += c;
    }
    if (collapsed.back() != '/' && isExistingDirectory(collapsed)) collapsed += '/';

    const std::string text = "file://" + percentEscaped(collapsed, kPathCharacters);
    // Every byte outside the path characters is escaped, so the text always parses.
    return *URLWithString(text);
}

std::optional<std::string> URL::part(const Range& range) const {
    if (!range.present) return std::nullopt;
    return text_.substr(range.offset, range.length);
}

}  // namespace Platform
