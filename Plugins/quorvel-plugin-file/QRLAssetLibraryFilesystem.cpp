/*
 * Presents the photo library as a file system that can be read but not changed. Entries are built
 * from the URL text alone, while reads and metadata first turn the record's URL into its
 * assets-library form and look the asset up through lookUpAsset(). The result arrives in a
 * completion, which checks for an error, then for a missing asset, and only then uses the
 * representation. The completions hold copies of what they need, since they may run after the call
 * has returned. The changing operations do no lookup and answer with a fixed refusal.
 */
#include "Plugins/quorvel-plugin-file/QRLAssetLibraryFilesystem.h"

#include <algorithm>
#include <new>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MimeTypes.h"
#include "Platform/Foundation/PhotoLibrary.h"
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

// An assets-library URL gives its decoded path, and other forms give the full path held in the
// record. One trailing slash is dropped, so "/" becomes an empty string.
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
    // Text that does not parse as a URL is given untransformed, so the entry has a nativeURL
    // either way.
    entry["nativeURL"] = nativeURL ? transformed(*nativeURL).absoluteString() : nativeText;
    return entry;
}

// The URL is taken for a file, never a directory, and a missing full path counts as empty. An
// entry always results, and entryForLocalURI() relies on that when it dereferences the answer
// unchecked.
std::optional<QRLValue> QRLAssetLibraryFilesystem::makeEntryForLocalURL(
    const QRLFilesystemURL& url) {
    return makeEntryForPath(url.fullPath().value_or(""), false);
}

QRLPluginResult::Ptr QRLAssetLibraryFilesystem::entryForLocalURI(const QRLFilesystemURL& url) {
    return QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                *makeEntryForLocalURL(url));
}

namespace {

/// Looks up the asset a record names in the installed library; with none installed, every
/// lookup finds no asset. The completion runs on the library's answer thread.
void lookUpAsset(const QRLFilesystemURL& url, Platform::PhotoLibrary::AssetCompletion completion) {
    const auto library = Platform::PhotoLibrary::shared();
    const auto platformURL = QRLAssetLibraryFilesystem::assetLibraryURLForLocalURL(url);
    // Completes at once, on the calling thread, with neither asset nor error, which both callers
    // turn into NOT_FOUND_ERR.
    if (!library || !platformURL) return completion(nullptr, std::nullopt);
    library->assetForURL(platformURL->absoluteString(), std::move(completion));
}

}  // namespace

void QRLAssetLibraryFilesystem::readFileAtURL(const QRLFilesystemURL& localURL, std::int64_t start,
                                              std::int64_t end, ReadCallback callback) {
    lookUpAsset(localURL, [start, end, callback = std::move(callback)](
                              std::shared_ptr<Platform::PhotoLibraryAsset> asset,
                              std::optional<Platform::PlatformError> error) {
        // A failed lookup is told apart from a missing asset: SECURITY_ERR here, NOT_FOUND_ERR
        // below.
        if (error) {
            QRLLog("Error: %@", error->description());
            return callback(std::nullopt, std::nullopt, SECURITY_ERR);
        }
        const auto representation = asset ? asset->defaultRepresentation() : nullptr;
        if (!representation) return callback(std::nullopt, std::nullopt, NOT_FOUND_ERR);

        const std::uint64_t size = representation->size();
        // A negative start reads from the beginning, and no more is allocated than the asset
        // holds from the start, however large the asked range.
        const std::uint64_t offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
        // An end at or before the start means up to the end of the asset. With 1000 bytes, 200 to
        // 500 reads 300; 900 to 2000 asks for 1100 and gets the 100 that are left; 200 to 0 asks
        // for 1000 and gets 800. A start at or past the size gives length 0, and testing that
        // before subtracting keeps the unsigned difference from wrapping.
        const std::uint64_t asked =
            end - start > 0 ? static_cast<std::uint64_t>(end - start) : size;
        const std::uint64_t length = std::min(asked, offset < size ? size - offset : 0);
        std::optional<QRLData> data;
        // The length depends on the asset, so the allocation can fail; the caller then gets
        // NOT_READABLE_ERR instead of an exception leaving the completion.
        try {
            data.emplace(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            return callback(std::nullopt, std::nullopt, NOT_READABLE_ERR);
        }
        std::optional<Platform::PlatformError> readError;
        // The buffer is cut to the count getBytes() returns, so a short read leaves no unfilled
        // bytes at its end.
        data->resize(representation->getBytes(data->data(), offset, data->size(), readError));
        if (readError) {
            QRLLog("Error: %@", readError->description());
            return callback(std::nullopt, std::nullopt, SECURITY_ERR);
        }
        const auto identifier = representation->UTI();
        const auto mimeType =
            identifier ? Platform::MimeTypes::shared()->preferredMIMETypeForIdentifier(*identifier)
                       : std::nullopt;
        callback(std::move(data), mimeType, 0);
    });
}

void QRLAssetLibraryFilesystem::getFileMetadataForURL(const QRLFilesystemURL& localURL,
                                                      ResultCallback callback) {
    // Copied out now because the completion may run when localURL no longer exists.
    const std::string fullPath = localURL.fullPath().value_or("");
    lookUpAsset(localURL, [fullPath, callback = std::move(callback)](
                              std::shared_ptr<Platform::PhotoLibraryAsset> asset,
                              std::optional<Platform::PlatformError> error) {
        if (error) {
            return callback(QRLPluginResult::resultWithStatusMessageAsString(
                QRLResultStatus::IO_ERROR, error->localizedDescription()));
        }
        const auto representation = asset ? asset->defaultRepresentation() : nullptr;
        if (!representation) return callback(ioError(NOT_FOUND_ERR));
        const std::string name = representation->filename();
        const auto date = asset->date();
        QRLValue metadata = QRLValue::object();
        metadata["size"] = representation->size();
        metadata["fullPath"] = fullPath;
        metadata["name"] = name;
        // A type that cannot be told from the file name is given as null.
        metadata["type"] =
            getMimeTypeFromPath(name) ? QRLValue(*getMimeTypeFromPath(name)) : QRLValue();
        // The date is scaled by 1000, so 12.5 becomes 12500; an asset without a date gives 0, not
        // null.
        metadata["lastModifiedDate"] = date ? *date * 1000.0 : 0.0;
        callback(QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                      std::move(metadata)));
    });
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
    // QRLFile::write() answers with this result rather than with that of the truncation before it;
    // both carry the same code.
    return ioError(NO_MODIFICATION_ALLOWED_ERR);
}

// Called on the destination's file system, so this refuses copies and moves into the library.
// Copying a photo out is a call on the other file system, with this one as its source.
void QRLAssetLibraryFilesystem::copyFileToURL(const QRLFilesystemURL&, const std::string&,
                                              const std::shared_ptr<QRLFileSystem>&,
                                              const QRLFilesystemURL&, bool,
                                              ResultCallback callback) {
    callback(ioError(INVALID_MODIFICATION_ERR));
}
