/*
 * Splits a URL into the name of a file system and a path inside it, and joins the two again. Two
 * forms are understood, qrlfile URLs on the expected host and assets-library URLs; for others both
 * parts are absent. The text constructor goes through the URL one, so the splitting rules live in
 * the two static functions.
 */
#include "QuorvelLib/Classes/QRLFilesystemURL.h"

#include "Platform/Foundation/QRLFormat.h"

namespace {

bool isQrlfileURL(const Platform::URL& url) {
    return url.scheme() == QRLFilesystemURL::kScheme && url.host() == QRLFilesystemURL::kHost;
}

bool isAssetsLibraryURL(const Platform::URL& url) {
    return url.scheme() == QRLFilesystemURL::kAssetsLibraryScheme;
}

}  // namespace

QRLFilesystemURL QRLFilesystemURL::fileSystemURLWithString(std::string_view text) {
    return QRLFilesystemURL(text);
}

QRLFilesystemURL QRLFilesystemURL::fileSystemURLWithURL(const Platform::URL& url) {
    return QRLFilesystemURL(url);
}

QRLFilesystemURL::QRLFilesystemURL(std::string_view text) {
    // Text that does not parse as a URL leaves the members at their defaults.
    if (auto url = Platform::URL::URLWithString(text)) *this = QRLFilesystemURL(*url);
}

QRLFilesystemURL::QRLFilesystemURL(const Platform::URL& url)
    : url_(url),
      fileSystemName_(filesystemNameForLocalURI(url)),
      fullPath_(fullPathForLocalURI(url)) {}

std::optional<std::string> QRLFilesystemURL::filesystemNameForLocalURI(const Platform::URL& url) {
    if (isAssetsLibraryURL(url)) return std::string(kAssetsLibraryScheme);
    if (!isQrlfileURL(url)) return std::nullopt;
    const std::vector<std::string> components = url.pathComponents();
    if (components.size() < 2) return std::nullopt;
    // Index 0 is the root slash, so "/temporary/a.txt" gives "temporary".
    return components[1];
}

std::optional<std::string> QRLFilesystemURL::fullPathForLocalURI(const Platform::URL& url) {
    if (isAssetsLibraryURL(url)) {
        // Everything after "assets-library:/", escapes and query as written.
        constexpr std::size_t kPrefixLength = 16;
        const std::string& text = url.absoluteString();
        return text.size() > kPrefixLength ? text.substr(kPrefixLength) : std::string();
    }
    if (!isQrlfileURL(url)) return std::nullopt;
    std::optional<std::string> path = url.decodedPath();
    if (!path) return std::nullopt;
    if (const auto query = url.query()) *path += "?" + *query;
    // The search starts at 1 to pass the leading slash and stop at the one after the name:
    // "/temporary/a/b.txt" gives "/a/b.txt", and "/temporary" alone gives the empty path.
    const std::size_t slash = path->size() > 1 ? path->find('/', 1) : std::string::npos;
    return slash == std::string::npos ? std::string() : path->substr(slash);
}

std::string QRLFilesystemURL::absoluteURL() const {
    // No slash stands between the two parts because a non-empty path brings its own.
    return QRLFormat("qrlfile://localhost/%@%@", fileSystemName_, fullPath_);
}
