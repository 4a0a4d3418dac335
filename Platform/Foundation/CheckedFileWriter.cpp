/*
 * Moves bytes through one open descriptor and turns system failures into platform errors. The
 * operations test the descriptor first, then call the system, and a failure goes out with the
 * stored path through the local helper. The descriptor doubles as the open flag: -1 means closed,
 * and moving or closing sets it so that two writers never close the same one. Seeking changes the
 * descriptor's current position; positioned writes leave it alone.
 */
#include "Platform/Foundation/CheckedFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace Platform {
namespace {

void report(FileErrorOut out, int errorNumber, const std::string& path) {
    if (out) *out = FileManager::writeError(errorNumber, path);
}

// off_t is signed, so a larger unsigned value would not survive the cast; with a 64-bit off_t the
// largest accepted value is 2^63 - 1.
bool fitsOffset(std::uint64_t value) {
    return value <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

CheckedFileWriter::CheckedFileWriter(CheckedFileWriter&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

CheckedFileWriter& CheckedFileWriter::operator=(CheckedFileWriter&& other) noexcept {
    if (this == &other) return *this;
    // The file held so far is closed before its number is overwritten, or it would leak; the
    // self-check above keeps this from closing the very file being kept.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    return *this;
}

CheckedFileWriter::~CheckedFileWriter() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool CheckedFileWriter::write(std::span<const std::uint8_t> bytes, FileErrorOut error) {
    if (descriptor_ < 0) {
        report(error, EBADF, path_);
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(descriptor_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero count for a non-empty buffer would make the loop spin, so it ends as a full disk.
        // Bytes written before a failure stay in the file.
        if (n <= 0) {
            report(error, n < 0 ? errno : ENOSPC, path_);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool CheckedFileWriter::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                FileErrorOut error) {
    if (descriptor_ < 0 || !fitsOffset(offset + bytes.size())) {
        report(error, descriptor_ < 0 ? EBADF : EFBIG, path_);
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n =
            ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            report(error, n < 0 ? errno : ENOSPC, path_);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        // After a short write both move on together: 4 of 10 bytes taken at offset 100 leave 6
        // bytes for offset 104.
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool CheckedFileWriter::truncate(std::uint64_t length, FileErrorOut error) {
    if (descriptor_ < 0 || !fitsOffset(length)) {
        report(error, descriptor_ < 0 ? EBADF : EFBIG, path_);
        return false;
    }
    if (::ftruncate(descriptor_, static_cast<off_t>(length)) == 0) return true;
    report(error, errno, path_);
    return false;
}

bool CheckedFileWriter::seek(std::uint64_t offset, FileErrorOut error) {
    if (descriptor_ < 0 || !fitsOffset(offset)) {
        report(error, descriptor_ < 0 ? EBADF : EFBIG, path_);
        return false;
    }
    if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
    report(error, errno, path_);
    return false;
}

std::optional<std::uint64_t> CheckedFileWriter::position() const {
    if (descriptor_ < 0) return std::nullopt;
    const off_t offset = ::lseek(descriptor_, 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    return static_cast<std::uint64_t>(offset);
}

bool CheckedFileWriter::synchronize(FileErrorOut error) {
    if (descriptor_ >= 0 && ::fsync(descriptor_) == 0) return true;
    report(error, descriptor_ < 0 ? EBADF : errno, path_);
    return false;
}

bool CheckedFileWriter::close(FileErrorOut error) {
    if (descriptor_ < 0) return true;
    // Cleared before the system call, so the destructor does not repeat a failed close on a number
    // that may already belong to another file.
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) == 0) return true;
    report(error, errno, path_);
    return false;
}

}  // namespace Platform
