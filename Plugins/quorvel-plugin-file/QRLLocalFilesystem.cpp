#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FileReader.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MimeTypes.h"
#include "Platform/Foundation/TextHelpers.h"

using Platform::CheckedFileManager;
using Platform::FileManager;
using Platform::PlatformError;

namespace {

QRLPluginResult::Ptr ioError(std::int32_t code) {
    return QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::IO_ERROR, code);
}

QRLPluginResult::Ptr okEntry(QRLValue entry) {
    return QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                std::move(entry));
}

/// The last path component: "/" for "/", "" for "", the part after the last "/" otherwise
/// (trailing slashes ignored).
std::string lastPathComponent(std::string path) {
    if (path.empty() || path == "/") return path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// `path` with its last component removed ("/" when only the root is left).
std::string parentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    const std::string parent = path.substr(0, slash);
    return parent.empty() ? "/" : parent;
}

// Every change to the machine's files goes through the checked manager, which keeps them inside
// the application's sandbox and answers anything else as a refusal (kFileWriteNoPermissionError).
// It holds no state of its own beyond the sandbox it looks up at each call.
const CheckedFileManager& files() {
    static const CheckedFileManager manager;
    return manager;
}

/// The file error code of a failed platform copy or move.
std::int32_t copyMoveErrorCode(const std::optional<PlatformError>& error) {
    const long code = error ? error->code() : 0;
    if (code == Platform::kFileReadUnknownError || code == Platform::kFileReadTooLargeError)
        return NOT_READABLE_ERR;
    if (code == Platform::kFileWriteOutOfSpaceError) return QUOTA_EXCEEDED_ERR;
    if (code == Platform::kFileWriteNoPermissionError) return NO_MODIFICATION_ALLOWED_ERR;
    return INVALID_MODIFICATION_ERR;
}

bool sameItem(const std::string& a, const std::string& b) {
    const auto first = FileManager::identityOfItemAtPath(a);
    const auto second = FileManager::identityOfItemAtPath(b);
    return first && second && *first == *second;
}

bool isEmptyDirectory(const std::string& path) {
    const auto contents = FileManager::contentsOfDirectoryAtPath(path);
    return contents && contents->empty();
}

}  // namespace

QRLLocalFilesystem::QRLLocalFilesystem(std::string name, std::string root)
    : fsRoot_(std::move(root)) {
    setName(std::move(name));
    while (fsRoot_.size() > 1 && fsRoot_.back() == '/') fsRoot_.pop_back();
}

// ---------------------------------------------------------------------------------------------
// Mapping between full paths, local paths and records.

std::string QRLLocalFilesystem::stripQueryParametersFromPath(const std::string& fullPath) {
    const auto question = fullPath.find('?');
    return question == std::string::npos ? fullPath : fullPath.substr(0, question);
}

std::string QRLLocalFilesystem::normalizePath(const std::string& rawPath) {
    const bool absolute = !rawPath.empty() && rawPath[0] == '/';
    std::vector<std::string_view> components;
    // The system reads a path up to its first NUL; so is it normalised.
    std::string_view rest = std::string_view(rawPath).substr(0, rawPath.find('\0'));
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    std::string path = absolute ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) path += '/';
        path += components[i];
    }
    return path;
}

std::string QRLLocalFilesystem::filesystemPathForFullPath(const std::string& fullPath) const {
    // The normalised path starts below the root: it can name nothing above or beside it.
    std::string inside = normalizePath(stripQueryParametersFromPath(fullPath));
    if (!inside.empty() && inside[0] != '/') inside.insert(inside.begin(), '/');
    std::string path = fsRoot_ + inside;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> QRLLocalFilesystem::filesystemPathForURL(const QRLFilesystemURL& url) {
    if (!url.fullPath()) return std::nullopt;
    return filesystemPathForFullPath(*url.fullPath());
}

std::optional<std::string> QRLLocalFilesystem::fullPathForFileSystemPath(
    const std::string& absolutePath) const {
    if (absolutePath.compare(0, fsRoot_.size(), fsRoot_) != 0) return std::nullopt;
    std::string rest = absolutePath.substr(fsRoot_.size());
    // Below the root means the root's own text followed by a separator: a root .../Documents
    // does not contain .../DocumentsOld.
    if (fsRoot_ != "/" && !rest.empty() && rest[0] != '/') return std::nullopt;
    return rest;
}

std::optional<QRLFilesystemURL> QRLLocalFilesystem::URLforFullPath(
    const std::optional<std::string>& fullPath) const {
    if (!fullPath) return std::nullopt;
    const std::string escaped = Platform::addPercentEscapes(*fullPath);
    const std::string text =
        !fullPath->empty() && (*fullPath)[0] == '/'
            ? QRLFormat("%@://localhost/%@%@", QRLFilesystemURL::kScheme, name(), escaped)
            : QRLFormat("%@://localhost/%@/%@", QRLFilesystemURL::kScheme, name(), escaped);
    return QRLFilesystemURL(text);
}

std::optional<QRLFilesystemURL> QRLLocalFilesystem::URLforFilesystemPath(const std::string& path) {
    return URLforFullPath(fullPathForFileSystemPath(path));
}

// ---------------------------------------------------------------------------------------------
// Entries.

QRLValue QRLLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDir) {
    QRLValue entry = QRLValue::object();
    entry["isFile"] = !isDir;
    entry["isDirectory"] = isDir;
    entry["name"] = lastPathComponent(stripQueryParametersFromPath(fullPath));
    entry["fullPath"] =
        isDir && (fullPath.empty() || fullPath.back() != '/') ? fullPath + "/" : fullPath;
    entry["filesystemName"] = name();
    entry["nativeURL"] =
        transformed(Platform::URL::fileURLWithPath(filesystemPathForFullPath(fullPath)))
            .absoluteString();
    return entry;
}

std::optional<QRLValue> QRLLocalFilesystem::makeEntryForLocalURL(const QRLFilesystemURL& url) {
    const auto path = filesystemPathForURL(url);
    bool isDir = false;
    if (!path || !FileManager::fileExistsAtPath(*path, &isDir)) return std::nullopt;
    return makeEntryForPath(*url.fullPath(), isDir);
}

QRLPluginResult::Ptr QRLLocalFilesystem::entryForLocalURI(const QRLFilesystemURL& url) {
    auto entry = makeEntryForLocalURL(url);
    return entry ? okEntry(std::move(*entry)) : ioError(NOT_FOUND_ERR);
}

bool QRLLocalFilesystem::valueForKeyIsNumber(const QRLValue& dict, const std::string& key) {
    if (!dict.is_object()) return false;
    const auto it = dict.find(key);
    return it != dict.end() && Platform::isNumber(*it);
}

QRLPluginResult::Ptr QRLLocalFilesystem::getFileForURL(const QRLFilesystemURL& baseURI,
                                                       const std::string& requestedPath,
                                                       const QRLValue& options) {
    auto flag = [&](const char* key) {
        return valueForKeyIsNumber(options, key) && Platform::boolValue(options[key]);
    };
    const bool create = flag("create");
    const bool exclusive = flag("exclusive");
    const bool getDir = flag("getDir");

    // No name holds ":", nor a NUL, which would end the path early.
    if (requestedPath.find_first_of(std::string(":\0", 2)) != std::string::npos)
        return ioError(ENCODING_ERR);

    // The requested path is taken inside the directory, even with a leading "/".
    std::string base = baseURI.fullPath().value_or("");
    std::string joined;
    if (base.empty()) {
        joined = requestedPath;
    } else {
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string_view requested(requestedPath);
        while (!requested.empty() && requested.front() == '/') requested.remove_prefix(1);
        joined = base + "/" + std::string(requested);
    }
    const auto requestedURI = URLforFullPath(normalizePath(joined));
    // A path no file name can hold (a NUL) makes a record without a full path.
    const auto requestedPathOnDisk = filesystemPathForURL(*requestedURI);
    if (!requestedPathOnDisk) return ioError(ENCODING_ERR);
    const std::string& path = *requestedPathOnDisk;
    const std::string fullPath = *requestedURI->fullPath();

    bool isDir = false;
    const bool exists = FileManager::fileExistsAtPath(path, &isDir);
    if (exists && !create && isDir != getDir) return ioError(TYPE_MISMATCH_ERR);
    if (!exists && !create) return ioError(NOT_FOUND_ERR);
    if (exists && create && exclusive) return ioError(PATH_EXISTS_ERR);
    if (!exists && create) {
        if (getDir) {
            std::optional<PlatformError> error;
            if (!files().createDirectory(path, false, &error)) {
                QRLLog("error creating directory: %@",
                       error ? error->localizedDescription() : std::string());
                return ioError(ABORT_ERR);
            }
        } else if (!files().createFile(path)) {
            return ioError(ABORT_ERR);
        }
    }
    return okEntry(makeEntryForPath(fullPath, getDir));
}

QRLPluginResult::Ptr QRLLocalFilesystem::getParentForURL(const QRLFilesystemURL& localURI) {
    // The parent is taken from the normalised full path, as every local path is: no spelling of
    // dot segments gives the root a parent other than itself.
    const std::string path =
        normalizePath(stripQueryParametersFromPath(localURI.fullPath().value_or("")));
    std::optional<QRLFilesystemURL> parentURI = localURI;
    if (!path.empty() && path != "/") parentURI = URLforFullPath(path.substr(0, path.rfind('/')));
    const auto parentLocalPath = filesystemPathForURL(*parentURI);
    bool isDir = false;
    if (!parentLocalPath || !FileManager::fileExistsAtPath(*parentLocalPath, &isDir))
        return ioError(NOT_FOUND_ERR);
    return okEntry(makeEntryForPath(parentURI->fullPath().value_or(""), isDir));
}

QRLPluginResult::Ptr QRLLocalFilesystem::readEntriesAtURL(const QRLFilesystemURL& localURI) {
    const auto path = filesystemPathForURL(localURI);
    const auto names = path ? FileManager::contentsOfDirectoryAtPath(*path) : std::nullopt;
    if (!names) return ioError(NOT_FOUND_ERR);
    QRLValue entries = QRLValue::array();
    for (const std::string& name : *names) {
        const std::string entryPath = *path + "/" + name;
        const auto fullPath = fullPathForFileSystemPath(entryPath);
        if (!fullPath) continue;
        bool isDir = false;
        FileManager::fileExistsAtPath(entryPath, &isDir);
        entries.push_back(makeEntryForPath(*fullPath, isDir));
    }
    return QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK, std::move(entries));
}

// ---------------------------------------------------------------------------------------------
// Removal.

QRLPluginResult::Ptr QRLLocalFilesystem::removeFileAtURL(const QRLFilesystemURL& localURI) {
    const auto path = filesystemPathForURL(localURI);
    bool isDir = false;
    if (!path || !FileManager::fileExistsAtPath(*path, &isDir)) return ioError(NOT_FOUND_ERR);
    if (isDir && !isEmptyDirectory(*path)) return ioError(INVALID_MODIFICATION_ERR);
    return doRemove(*path);
}

QRLPluginResult::Ptr QRLLocalFilesystem::recursiveRemoveFileAtURL(
    const QRLFilesystemURL& localURI) {
    const auto path = filesystemPathForURL(localURI);
    if (!path) return ioError(NOT_FOUND_ERR);
    return doRemove(*path);
}

QRLPluginResult::Ptr QRLLocalFilesystem::doRemove(const std::string& fullPath) {
    std::optional<PlatformError> error;
    if (files().removeItem(fullPath, &error))
        return QRLPluginResult::resultWithStatus(QRLResultStatus::OK);
    QRLLog("error removing filesystem entry at %@: %@", fullPath, error->localizedDescription());
    if (error->code() == Platform::kFileNoSuchFileError) return ioError(NOT_FOUND_ERR);
    if (error->code() == Platform::kFileWriteNoPermissionError)
        return ioError(NO_MODIFICATION_ALLOWED_ERR);
    return ioError(ABORT_ERR);
}

// ---------------------------------------------------------------------------------------------
// The backup setting.

QRLPluginResult::Ptr QRLLocalFilesystem::setMetadataForURL(const QRLFilesystemURL& localURI,
                                                           const QRLValue& options) {
    static constexpr const char* kBackupKey = "com.apple.MobileBackup";
    const auto path = filesystemPathForURL(localURI);
    if (!path || !valueForKeyIsNumber(options, kBackupKey))
        return QRLPluginResult::resultWithStatus(QRLResultStatus::ERROR);
    // The flag excludes the item from backups when true and lets it be backed up when false.
    const bool excluded = Platform::boolValue(options[kBackupKey]);
    const bool set = Platform::ExcludeFromBackup::setExcluded(*path, excluded);
    return QRLPluginResult::resultWithStatus(set ? QRLResultStatus::OK : QRLResultStatus::ERROR);
}

// ---------------------------------------------------------------------------------------------
// Truncating and writing.

std::uint64_t QRLLocalFilesystem::truncateFile(const std::string& filePath, std::uint64_t pos) {
    auto writer = files().openForWriting(filePath, CheckedFileManager::OpenMode::ExistingFile);
    if (!writer) return 0;
    // The answer is where the file now ends: the old position (its start) when cutting failed.
    if (writer->truncate(pos)) writer->seek(pos);
    writer->synchronize();
    return writer->position().value_or(0);
}

QRLPluginResult::Ptr QRLLocalFilesystem::truncateFileAtURL(const QRLFilesystemURL& localURI,
                                                           std::uint64_t atPosition) {
    const auto path = filesystemPathForURL(localURI);
    const std::uint64_t length = path ? truncateFile(*path, atPosition) : 0;
    return QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::OK,
                                                         static_cast<std::int32_t>(length));
}

QRLPluginResult::Ptr QRLLocalFilesystem::writeToFileAtURL(const QRLFilesystemURL& localURL,
                                                          std::span<const std::uint8_t> bytes,
                                                          bool append) {
    const auto path = filesystemPathForURL(localURL);
    if (!path)
        return QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::ERROR, NOT_FOUND_ERR);
    const auto refused = [] {
        return QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::ERROR,
                                                             INVALID_MODIFICATION_ERR);
    };
    // Asked before anything else, so a write outside the sandbox is refused even when empty.
    if (!files().mayWriteAtPath(*path)) return refused();
    if (bytes.empty())
        return QRLPluginResult::resultWithStatusMessageAsDouble(QRLResultStatus::OK, 0.0);

    using Mode = CheckedFileManager::OpenMode;
    auto writer =
        files().openForWriting(*path, append ? Mode::CreateOrAppend : Mode::CreateOrTruncate);
    // A late failure of the close (a full disk) also means the bytes did not land.
    if (!writer || !writer->write(bytes) || !writer->close()) return refused();
    return QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::OK,
                                                         static_cast<std::int32_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Reading and metadata.

void QRLLocalFilesystem::readFileAtURL(const QRLFilesystemURL& localURL, std::int64_t start,
                                       std::int64_t end, ReadCallback callback) {
    const auto path = filesystemPathForURL(localURL);
    std::string mimeType = getMimeTypeFromPath(path).value_or("*/*");
    // Only regular files have an end: a device or a pipe could be read for ever.
    const auto file = path ? Platform::FileReader::open(*path) : std::nullopt;
    if (!file) {
        callback(std::nullopt, std::move(mimeType), NOT_FOUND_ERR);
        return;
    }
    const std::uint64_t size = file->size();
    const std::uint64_t offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    // A negative end, or an end before the start (an unsigned, huge length), reads to the end;
    // either way no more than the file holds is asked for, or allocated.
    const std::uint64_t wanted =
        end < 0 ? std::numeric_limits<std::uint64_t>::max()
                : static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
    const std::uint64_t length = std::min(wanted, offset < size ? size - offset : 0);

    std::optional<QRLData> data;
    try {
        data.emplace(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        callback(std::nullopt, std::move(mimeType), NOT_FOUND_ERR);
        return;
    }
    // A read that fails part-way gives what was read before it.
    data->resize(file->readAt(offset, *data));
    callback(std::move(data), std::move(mimeType), 0);
}

void QRLLocalFilesystem::getFileMetadataForURL(const QRLFilesystemURL& localURL,
                                               ResultCallback callback) {
    const auto path = filesystemPathForURL(localURL);
    std::optional<PlatformError> error;
    const auto attributes =
        path ? FileManager::attributesOfItemAtPath(*path, &error) : std::nullopt;
    if (!attributes) {
        QRLLog("error getting metadata: %@", error ? error->localizedDescription() : std::string());
        const long code = error ? error->code() : Platform::kFileNoSuchFileError;
        const bool missing =
            code == Platform::kFileNoSuchFileError || code == Platform::kFileReadNoSuchFileError;
        callback(QRLPluginResult::resultWithStatusMessageAsInt(
            QRLResultStatus::ERROR, missing ? NOT_FOUND_ERR : ABORT_ERR));
        return;
    }
    QRLValue metadata = QRLValue::object();
    metadata["fullPath"] = localURL.fullPath().value_or("");
    metadata["type"] = "";
    metadata["name"] = lastPathComponent(*path);
    metadata["size"] = attributes->isRegularFile ? attributes->size : std::uint64_t{0};
    if (attributes->modificationDate)
        metadata["lastModifiedDate"] = *attributes->modificationDate * 1000.0;
    callback(okEntry(std::move(metadata)));
}

std::optional<std::string> QRLLocalFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& fullPath) {
    if (!fullPath) return std::nullopt;
    const std::string name = lastPathComponent(*fullPath);
    const auto dot = name.rfind('.');
    const std::string extension =
        dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);

    const auto registry = Platform::MimeTypes::shared();
    const auto identifier = registry->preferredIdentifierForExtension(extension);
    if (!identifier) return std::nullopt;
    if (auto mimeType = registry->preferredMIMETypeForIdentifier(*identifier)) return mimeType;
    // Types the registry knows without a MIME type that the web content still needs one for.
    if (identifier->find("m4a-audio") != std::string::npos) return "audio/mp4";
    if (extension.find("wav") != std::string::npos) return "audio/wav";
    if (extension.find("css") != std::string::npos) return "text/css";
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Copying and moving.

bool QRLLocalFilesystem::canCopyMoveSrc(const std::string& src, const std::string& dest) {
    // Textually: the destination may not continue the source's path below it.
    if (!src.empty() && dest.find(src) != std::string::npos) {
        const std::size_t from = src.size() - 1;
        const std::size_t count = dest.size() - src.size();
        if (dest.substr(from, count).find('/') != std::string::npos) return false;
    }
    // By identity: no directory on the way to the destination may be the source, however the
    // two paths are spelt.
    const auto source = FileManager::identityOfItemAtPath(src);
    if (!source) return true;
    for (std::string path = dest; !path.empty() && path != "."; path = parentPath(path)) {
        if (FileManager::identityOfItemAtPath(path) == source) return false;
        if (path == "/") break;
    }
    return true;
}

void QRLLocalFilesystem::copyFileToURL(const QRLFilesystemURL& destURL, const std::string& newName,
                                       const std::shared_ptr<QRLFileSystem>& srcFs,
                                       const QRLFilesystemURL& srcURL, bool copy,
                                       ResultCallback callback) {
    const auto destRootPath = filesystemPathForURL(destURL);
    if (!destRootPath || !FileManager::fileExistsAtPath(*destRootPath))
        return callback(ioError(NOT_FOUND_ERR));

    // The new item's full path, normalised like every other: a name cannot lead out of the file
    // system, nor name its root.
    const std::string destFullPath =
        normalizePath(stripQueryParametersFromPath(destURL.fullPath().value_or("")));
    const std::string newFullPathRaw = normalizePath(destFullPath + "/" + newName);
    if (newFullPathRaw.empty() || newFullPathRaw == "/")
        return callback(ioError(INVALID_MODIFICATION_ERR));
    const std::string newPath = filesystemPathForFullPath(newFullPathRaw);
    const std::string newFullPath = fullPathForFileSystemPath(newPath).value_or(newFullPathRaw);
    bool destIsDir = false;
    const bool destExists = FileManager::fileExistsAtPath(newPath, &destIsDir);

    auto* localSource = dynamic_cast<QRLLocalFilesystem*>(srcFs.get());
    if (!localSource)
        return copyFromForeignFileSystem(srcFs, srcURL, newPath, newFullPath, std::move(callback));

    const auto srcPathFound = localSource->filesystemPathForURL(srcURL);
    bool srcIsDir = false;
    if (!srcPathFound || !FileManager::fileExistsAtPath(*srcPathFound, &srcIsDir))
        return callback(ioError(NOT_FOUND_ERR));
    const std::string& srcPath = *srcPathFound;

    // The same item spelt twice (as "//…" through the root file system, say) is one item.
    if (newPath == srcPath || (destExists && sameItem(newPath, srcPath)) ||
        (destExists && srcIsDir && !destIsDir))
        return callback(ioError(INVALID_MODIFICATION_ERR));

    std::optional<PlatformError> error;
    bool done = false;
    if (copy) {
        if (srcIsDir) {
            const bool allowed = canCopyMoveSrc(srcPath, newPath);
            if (destExists)
                return callback(ioError(allowed ? PATH_EXISTS_ERR : INVALID_MODIFICATION_ERR));
            if (!allowed) return callback(ioError(INVALID_MODIFICATION_ERR));
        } else if (destExists) {
            return callback(ioError(PATH_EXISTS_ERR));
        }
        done = files().copyItem(srcPath, newPath, &error);
    } else {
        if (!srcIsDir && destExists && destIsDir)
            return callback(ioError(INVALID_MODIFICATION_ERR));
        if (srcIsDir && !canCopyMoveSrc(srcPath, newPath))
            return callback(ioError(INVALID_MODIFICATION_ERR));
        // A move replaces a file or an empty directory, never a directory with contents: the
        // rename itself refuses that (kFileWriteFileExistsError, answered as an invalid
        // modification), after the sandbox check, which so answers first for a place outside.
        done = files().moveItem(srcPath, newPath, CheckedFileManager::MoveMode::Replace, &error);
    }
    if (!done) return callback(ioError(copyMoveErrorCode(error)));
    callback(okEntry(makeEntryForPath(newFullPath, srcIsDir)));
}

void QRLLocalFilesystem::copyFromForeignFileSystem(const std::shared_ptr<QRLFileSystem>& srcFs,
                                                   const QRLFilesystemURL& srcURL,
                                                   const std::string& newPath,
                                                   const std::string& newFullPath,
                                                   ResultCallback callback) {
    if (!srcFs) return callback(ioError(NOT_FOUND_ERR));
    // Whether copied or moved, the source stays: the foreign file system is read only. Its answer
    // may come later, so the completion holds everything it needs itself.
    QRLValue entry = makeEntryForPath(newFullPath, false);
    srcFs->readFileAtURL(
        srcURL, 0, -1,
        [newPath, entry = std::move(entry), callback = std::move(callback)](
            std::optional<QRLData> data, std::optional<std::string>, int error) mutable {
            if (!data) return callback(ioError(error));
            if (!files().writeDataAtomically(newPath, *data)) return callback(ioError(ABORT_ERR));
            callback(okEntry(std::move(entry)));
        });
}
