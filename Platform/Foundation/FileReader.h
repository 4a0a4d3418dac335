#pragma once
// An open regular file to read from: its size, positioned reads of a byte range, and the whole
// of it. Reading needs no sandbox check (what may be read is the caller's rule), so this is the
// read-side companion of CheckedFileWriter for code that must not touch system headers.
//
// The file is opened without blocking, so a pipe or a device at the path can never hang the
// open; anything but a regular file is refused, because only a regular file has an end.
//
// Threads: a reader may be made on one thread and used on others, and its reads may run at the
// same time on several threads (each read names its own offset; no file position is shared).
// Closed when the reader goes away.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/FileManager.h"

namespace Platform {

class FileReader {
  public:
    /// Opens the regular file at `path` (symbolic links followed). Absent with a read error of
    /// the file error domain otherwise: a missing file, no permission, a directory or another
    /// kind of item.
    static std::optional<FileReader> open(const std::string& path, FileErrorOut error = nullptr);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    const std::string& path() const { return path_; }
    /// The file's size when it was opened.
    std::uint64_t size() const { return size_; }

    /// Reads into `buffer` from `offset` until the buffer is full, the file ends or a read fails,
    /// and gives the number of bytes read. A failure also sets `error`; the bytes read before it
    /// stay in the buffer.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
                       FileErrorOut error = nullptr) const;
    /// The whole file as it is now (up to the size it had when opened, fewer if it shrank);
    /// absent when a read fails.
    std::optional<std::vector<std::uint8_t>> readAll(FileErrorOut error = nullptr) const;

  private:
    FileReader(int descriptor, std::string path, std::uint64_t size)
        : descriptor_(descriptor), path_(std::move(path)), size_(size) {}

    int descriptor_ = -1;  // owned
    std::string path_;
    std::uint64_t size_ = 0;
};

}  // namespace Platform
