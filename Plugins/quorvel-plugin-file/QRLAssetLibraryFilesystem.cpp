#include "Plugins/quorvel-plugin-file/QRLAssetLibraryFilesystem.h"

#include "Platform/Foundation/QRLFormat.h"
#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"

namespace {

QRLPluginResult::Ptr ioError(std::int32_t code) {
    return QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::IO_ERROR, code);
}

QRLPluginResult::Ptr malformed(const char* text) {
    return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::MALFORMED_URL, text);
}

}  // namespace

QRLAssetLibraryFilesystem::QRLAssetLibraryFilesystem(std::string name) {
    setName(std::move(name));
}

std::optional<Platform::URL> QRLAssetLibraryFilesystem::assetLibraryURLForLocalURL(
    const QRLFilesystemURL& url) {
    if (!url.url()) return std::nullopt;
    if (url.url()->scheme() != QRLFilesystemURL::kScheme) return url.url();
    // "qrlfile://localhost/assets-library" is 34 characters long.
    constexpr std::size_t kPrefixLength = 34;
    const std::string& text = url.url()->absoluteString();
    return Platform::URL::URLWithString(
        QRLFormat("assets-library:/%@",
                  text.size() > kPrefixLength ? text.substr(kPrefixLength) : std::string()));
}

std::optional<std::string> QRLAssetLibraryFilesystem::filesystemPathForURL(
    const QRLFilesystemURL& url) {
    std::optional<std::string> path;
    if (url.url() && url.url()->scheme() == QRLFilesystemURL::kAssetsLibraryScheme) {
        path = url.url()->decodedPath();
    } else {
        path = url.fullPath();
    }
    if (path && !path->empty() && path->back() == '/') path->pop_back();
    return path;
}

QRLValue QRLAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath, bool isDir) {
    std::string path = fullPath;
    if (isDir && (path.empty() || path.back() != '/')) path += '/';
    std::string name = fullPath;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const auto slash = name.rfind('/'); slash != std::string::npos && name != "/")
        name = name.substr(slash + 1);

    const std::string nativeText = QRLFormat("assets-library:/%@", path);
    const auto nativeURL = Platform::URL::URLWithString(nativeText);

    QRLValue entry = QRLValue::object();
    entry["isFile"] = !isDir;
    entry["isDirectory"] = isDir;
    entry["name"] = name;
    entry["fullPath"] = path;
    entry["filesystemName"] = this->name();
    entry["nativeURL"] = nativeURL ? transformed(*nativeURL).absoluteString() : nativeText;
    return entry;
}

std::optional<QRLValue> QRLAssetLibraryFilesystem::makeEntryForLocalURL(
    const QRLFilesystemURL& url) {
    return makeEntryForPath(url.fullPath().value_or(""), false);
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::entryForLocalURI(const QRLFilesystemURL& url) {
    return QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                *makeEntryForLocalURL(url));
}

// A lookup in the photo library finds no asset: this build has no library behind it.
void QRLAssetLibraryFilesystem::readFileAtURL(const QRLFilesystemURL&, std::int64_t, std::int64_t,
                                              ReadCallback callback) {
    callback(std::nullopt, std::nullopt, NOT_FOUND_ERR);
}

void QRLAssetLibraryFilesystem::getFileMetadataForURL(const QRLFilesystemURL&,
                                                      ResultCallback callback) {
    callback(ioError(NOT_FOUND_ERR));
}

std::optional<std::string> QRLAssetLibraryFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& path) {
    return QRLLocalFilesystem::getMimeTypeFromPath(path);
}

// The library is read only: every changing operation is refused with its fixed answer.

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::getFileForURL(const QRLFilesystemURL&,
                                                              const std::string&, const QRLValue&) {
    return malformed("getFile not supported for assets-library URLs.");
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::getParentForURL(const QRLFilesystemURL&) {
    return ioError(NOT_READABLE_ERR);
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::setMetadataForURL(const QRLFilesystemURL&,
                                                                  const QRLValue&) {
    return QRLPluginResult::resultWithStatus(QRLResultStatus::ERROR);
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::removeFileAtURL(const QRLFilesystemURL&) {
    return ioError(INVALID_MODIFICATION_ERR);
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::recursiveRemoveFileAtURL(const QRLFilesystemURL&) {
    return malformed("removeRecursively not supported for assets-library URLs.");
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::readEntriesAtURL(const QRLFilesystemURL&) {
    return malformed("readEntries not supported for assets-library URLs.");
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::truncateFileAtURL(const QRLFilesystemURL&,
                                                                  std::uint64_t) {
    return ioError(NO_MODIFICATION_ALLOWED_ERR);
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::writeToFileAtURL(const QRLFilesystemURL&,
                                                                 std::span<const std::uint8_t>,
                                                                 bool) {
    return ioError(NO_MODIFICATION_ALLOWED_ERR);
}

void QRLAssetLibraryFilesystem::copyFileToURL(const QRLFilesystemURL&, const std::string&,
                                              const std::shared_ptr<QRLFileSystem>&,
                                              const QRLFilesystemURL&, bool,
                                              ResultCallback callback) {
    callback(ioError(INVALID_MODIFICATION_ERR));
}
