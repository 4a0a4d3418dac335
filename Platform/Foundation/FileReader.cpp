/*
 * Opens a path as a regular file, keeps the descriptor together with the path and the size seen at
 * opening, and reads byte ranges from it with pread. A new reader comes from open; moving hands
 * the descriptor on and leaves -1 behind, so that a single reader closes it. readAll is built on
 * readAt and goes by its error, not its count, to tell a failure from a file that shrank.
 */
#include "Platform/Foundation/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>
#include <utility>

namespace Platform {

std::optional<FileReader> FileReader::open(const std::string& path, FileErrorOut error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The number is taken before close can change errno. Once the file is open, a directory
        // gives EISDIR; other kinds give EINVAL, and so does a failed fstat, because info starts
        // zeroed.
        const int number = fd < 0 ? errno : (S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        if (fd >= 0) ::close(fd);
        if (error) *error = FileManager::readError(number, path);
        return std::nullopt;
    }
    // Reads of a regular file never block anyway; the flag only kept the open from hanging.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return FileReader(fd, path, static_cast<std::uint64_t>(info.st_size));
}

FileReader::FileReader(FileReader&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this == &other) return *this;
    // The old descriptor has to be closed before it is overwritten, or it would stay open for
    // good.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
    return *this;
}

FileReader::~FileReader() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::size_t FileReader::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
                               FileErrorOut error) const {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t got = 0;
    while (got < buffer.size()) {
        const std::uint64_t at = offset + got;
        if (at > kMaxOffset || at < offset) break;  // nothing lies beyond the largest offset
        const ssize_t n =
            ::pread(descriptor_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = FileManager::readError(errno, path_);
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::optional<std::vector<std::uint8_t>> FileReader::readAll(FileErrorOut error) const {
    std::vector<std::uint8_t> data;
    try {
        data.resize(static_cast<std::size_t>(size_));
    } catch (const std::bad_alloc&) {
        // A file larger than memory can hold is a failed read, not the end of the program.
        if (error) *error = FileManager::readError(ENOMEM, path_);
        return std::nullopt;
    }
    std::optional<PlatformError> failure;
    // The vector is cut to the bytes really read: a file of 100 bytes at opening that is now 60
    // long gives 60.
    data.resize(readAt(0, data, &failure));
    if (failure) {
        if (error) *error = std::move(*failure);
        return std::nullopt;
    }
    return data;
}

}  // namespace Platform
