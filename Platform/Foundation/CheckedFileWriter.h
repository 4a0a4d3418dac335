#pragma once
// An open file that a CheckedFileManager allowed to be written: streamed writes (downloads,
// appends), writes at an offset, truncation. The file was opened after the sandbox check, with
// the last path component not followed, so what is written here lands in the checked file even
// if its path is changed afterwards. Closed when the writer goes away.
//
// Threads: a writer may be made on one thread and used on another, but its calls must not run
// at the same time (the caller serialises them, as a transfer does under its own lock).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Platform/Foundation/FileManager.h"

namespace Platform {

class CheckedFileWriter {
  public:
    CheckedFileWriter(CheckedFileWriter&& other) noexcept;
    CheckedFileWriter& operator=(CheckedFileWriter&& other) noexcept;
    CheckedFileWriter(const CheckedFileWriter&) = delete;
    CheckedFileWriter& operator=(const CheckedFileWriter&) = delete;
    ~CheckedFileWriter();

    /// The file's path with its links resolved, as it was checked.
    const std::string& path() const { return path_; }
    bool isOpen() const { return descriptor_ >= 0; }

    /// Writes all of `bytes` at the current position (at the end in append mode).
    bool write(std::span<const std::uint8_t> bytes, FileErrorOut error = nullptr);
    /// Writes all of `bytes` at `offset`, leaving the current position where it was. (A writer
    /// opened for appending still appends: the system ignores the offset then.)
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                 FileErrorOut error = nullptr);
    /// Cuts (or extends with zeros) the file to `length`; the position stays where it was.
    bool truncate(std::uint64_t length, FileErrorOut error = nullptr);
    /// Moves the position to `offset`.
    bool seek(std::uint64_t offset, FileErrorOut error = nullptr);
    /// The current position, absent when the writer is closed.
    std::optional<std::uint64_t> position() const;
    /// Flushes the contents to the disk.
    bool synchronize(FileErrorOut error = nullptr);
    /// Closes the file and reports a failure of the close itself (a late write error).
    bool close(FileErrorOut error = nullptr);

  private:
    friend class CheckedFileManager;
    CheckedFileWriter(int descriptor, std::string path)
        : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_ = -1;  // owned
    std::string path_;
};

}  // namespace Platform
