/*
 * Wraps POSIX calls and std::filesystem in static functions that keep no state between calls.
 * Failures with an error output go through one of two tables, for reading or for writing, which
 * choose the platform code and attach the system's text and the path. The tests made before
 * removing, copying or moving look at a link itself, whereas existence and attributes follow it.
 * Moving falls back on copying and removing when a rename cannot cross file systems.
 */
#include "Platform/Foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace Platform {
namespace {

void report(FileErrorOut out, PlatformError error) {
    if (out) *out = std::move(error);
}

std::string describe(int errorNumber, const std::string& path) {
    return std::string(std::strerror(errorNumber)) + ": " + path;
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A lone "/" keeps its slash, since dropping it would leave an empty path; "/a//" becomes "/a".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// On failure errno still holds the cause for the caller to read. A partial write moves the pointer
// on and the loop sends the rest.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// A missing component, a parent that is no directory and a loop of links all count as a missing
// file; unlisted numbers keep the unknown code.
PlatformError FileManager::readError(int errorNumber, const std::string& path) {
    long code = kFileReadUnknownError;
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            code = kFileReadNoSuchFileError;
            break;
        case EACCES:
        case EPERM:
            code = kFileReadNoPermissionError;
            break;
        case EFBIG:
        case EOVERFLOW:
            code = kFileReadTooLargeError;
            break;
        default:
            break;
    }
    return PlatformError(kCocoaErrorDomain, code, describe(errorNumber, path));
}

// Callers must pick the table that fits the operation, because the same number maps differently:
// ENOENT becomes 4 here but 260 in the reading table.
PlatformError FileManager::writeError(int errorNumber, const std::string& path) {
    long code = kFileWriteUnknownError;
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            code = kFileNoSuchFileError;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            code = kFileWriteNoPermissionError;
            break;
        case EEXIST:
        case ENOTEMPTY:
            code = kFileWriteFileExistsError;
            break;
        case ENOSPC:
        case EDQUOT:
            code = kFileWriteOutOfSpaceError;
            break;
        default:
            break;
    }
    return PlatformError(kCocoaErrorDomain, code, describe(errorNumber, path));
}

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) {
    struct stat info {};
    const bool exists = !path.empty() && ::stat(path.c_str(), &info) == 0;
    // The mode is looked at only after a successful stat; for a missing path the output becomes
    // false.
    if (isDirectory) *isDirectory = exists && S_ISDIR(info.st_mode);
    return exists;
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        FileErrorOut error) {
    if (withIntermediateDirectories) {
        std::error_code ec;
        fs::create_directories(path, ec);
        bool isDirectory = false;
        // Success is judged by the state afterwards, so a directory that already existed counts.
        // When the library gave no error but no directory is there, EEXIST is reported.
        if (fileExistsAtPath(path, &isDirectory) && isDirectory) return true;
        report(error, writeError(ec ? ec.value() : EEXIST, path));
        return false;
    }
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    report(error, writeError(errno, path));
    return false;
}

bool FileManager::createFileAtPath(const std::string& path) {
    // O_EXCL makes the test and the creation one step, and it also refuses a symbolic link at the
    // path, even a dangling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(
    const std::string& path, FileErrorOut error) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        report(error, readError(errno, path));
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        // The view points into storage that the next readdir may reuse, so the name is copied into
        // the vector at once.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool FileManager::removeItemAtPath(const std::string& path, FileErrorOut error) {
    // remove_all does not treat a missing path as an error, so absence is tested first. A dangling
    // link counts as present and can be removed.
    if (!existsNoFollow(path)) {
        report(error, writeError(ENOENT, path));
        return false;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec) return true;
    report(error, writeError(ec.value(), path));
    return false;
}

bool FileManager::copyItemAtPath(const std::string& source, const std::string& destination,
                                 FileErrorOut error) {
    if (!existsNoFollow(source)) {
        report(error, readError(ENOENT, source));
        return false;
    }
    if (existsNoFollow(destination)) {
        report(error, writeError(EEXIST, destination));
        return false;
    }
    std::error_code ec;
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             ec);
    if (!ec) return true;
    report(error, writeError(ec.value(), destination));
    return false;
}

bool FileManager::moveItemAtPath(const std::string& source, const std::string& destination,
                                 FileErrorOut error) {
    if (!existsNoFollow(source)) {
        report(error, writeError(ENOENT, source));
        return false;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Saved at once because the lstat below can overwrite errno, and this number still chooses
    // between the fallback, a plain failure and the copy.
    int failure = errno;
    if (failure == EINVAL || failure == ENOSYS) {
        // A file system without the no-replace rename: test, then rename.
        if (existsNoFollow(destination)) {
            report(error, writeError(EEXIST, destination));
            return false;
        }
        if (::rename(source.c_str(), destination.c_str()) == 0) return true;
        failure = errno;
    }
    if (failure != EXDEV) {
        report(error, writeError(failure, destination));
        return false;
    }
    // Across volumes: copy, then remove the source.
    if (!copyItemAtPath(source, destination, error)) return false;
    // Reached only after the copy succeeded, so a failed copy leaves the source in place. False
    // here means the copy exists but the source was not fully removed.
    return removeItemAtPath(source, error);
}

std::optional<FileManager::Attributes> FileManager::attributesOfItemAtPath(const std::string& path,
                                                                           FileErrorOut error) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        report(error, readError(path.empty() ? ENOENT : errno, path));
        return std::nullopt;
    }
    Attributes attributes;
    attributes.isDirectory = S_ISDIR(info.st_mode);
    attributes.isRegularFile = S_ISREG(info.st_mode);
    attributes.size = static_cast<std::uint64_t>(info.st_size);
    // Whole seconds and nanoseconds are joined into one number: 10 s and 500000000 ns give 10.5.
    attributes.modificationDate =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return attributes;
}

std::optional<FileManager::Identity> FileManager::identityOfItemAtPath(const std::string& path) {
    struct stat info {};
    if (path.empty() || (::stat(path.c_str(), &info) != 0 && ::lstat(path.c_str(), &info) != 0))
        return std::nullopt;
    return Identity{static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::uint64_t> FileManager::freeSpaceOfVolumeAtPath(const std::string& path) {
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::string FileManager::resolvingSymlinksInPath(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path.empty() ? "." : path, ec);
    if (ec) return standardizingPath(path);
    // Links are resolved in the leading part that exists and the rest is appended as text. On
    // failure the path is only tidied, with its links left unresolved.
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) return standardizingPath(absolute.string());
    return withoutTrailingSlash(resolved.lexically_normal().string());
}

std::string FileManager::standardizingPath(const std::string& path) {
    if (path.empty()) return path;
    // "/a/./b/../" reduces to "/a/" here and the last step drops the slash. The disk is not
    // consulted, so if b is a link the result may name a different place.
    std::string normal = fs::path(path).lexically_normal().string();
    // A leading "//" is kept by the library (it may name a network root); here it is "/".
    while (normal.size() > 1 && normal[0] == '/' && normal[1] == '/') normal.erase(0, 1);
    return withoutTrailingSlash(normal);
}

bool FileManager::writeDataAtomically(const std::string& path, const std::uint8_t* bytes,
                                      std::size_t length, FileErrorOut error) {
    // The temporary file sits in the target's own folder because rename works only within one file
    // system. mkostemp replaces the six X's in place, so the string then names the real file.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        report(error, writeError(errno, path));
        return false;
    }
    bool written = writeAll(fd, bytes, length) && ::fsync(fd) == 0;
    // close may change errno, so the number left by a failed write or fsync is kept first.
    const int failure = errno;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    report(error, writeError(written ? errno : failure, path));
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace Platform
