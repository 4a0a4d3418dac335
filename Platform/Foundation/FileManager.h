#pragma once
// The platform's file manager: existence tests, directories, items, attributes, the free space
// of a volume, path resolution and atomic writes, on the local file system. Failures come back
// as platform errors of the file error domain, with the platform's numbers (below) chosen from
// the system's error number, so callers can tell a missing file from a refused write or a full
// disk. Every operation is callable from any thread.
//
// The mutating calls here (createDirectoryAtPath, createFileAtPath, removeItemAtPath,
// copyItemAtPath, moveItemAtPath, writeDataAtomically) are UNCHECKED: they act wherever the path
// points, inside the sandbox or not. The system's own code creates, writes, removes and moves
// files through CheckedFileManager, which keeps them inside the sandbox; these remain for places
// the system does not own the rules of (a test's temporary folder) and must not be used for the
// application's files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/PlatformError.h"

namespace Platform {

inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

/// The platform's file error numbers.
enum FileErrorCode : long {
    kFileNoSuchFileError = 4,
    kFileReadUnknownError = 256,
    kFileReadNoPermissionError = 257,
    kFileReadNoSuchFileError = 260,
    kFileReadTooLargeError = 263,
    kFileWriteUnknownError = 512,
    kFileWriteNoPermissionError = 513,
    kFileWriteFileExistsError = 516,
    kFileWriteOutOfSpaceError = 640,
};

/// Where a failing operation's error goes; may be null.
using FileErrorOut = std::optional<PlatformError>*;

class FileManager {
  public:
    struct Attributes {
        bool isDirectory = false;
        bool isRegularFile = false;
        std::uint64_t size = 0;
        /// Seconds since 1970-01-01 UTC; absent when the system gives none.
        std::optional<double> modificationDate;
    };

    /// Identity of a file on its device; two paths with equal identities name one file.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };

    /// Whether something exists at `path` (symbolic links followed), and whether it is a directory.
    static bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr);

    /// Creates a directory; with `withIntermediateDirectories` also its missing parents (and an
    /// existing directory is success), without them the parent must exist and the path must not.
    static bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                      FileErrorOut error = nullptr);

    /// Creates a new empty file; false when anything exists at the path or it cannot be made.
    static bool createFileAtPath(const std::string& path);

    /// The names in a directory (without "." and ".."), sorted by byte value.
    static std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(
        const std::string& path, FileErrorOut error = nullptr);

    /// Removes the item at `path`, a directory with everything in it. A symbolic link is removed
    /// itself, never what it points to.
    static bool removeItemAtPath(const std::string& path, FileErrorOut error = nullptr);

    /// Copies an item, a directory with everything in it (symbolic links copied as links). Fails
    /// with kFileWriteFileExistsError when anything exists at `destination`.
    static bool copyItemAtPath(const std::string& source, const std::string& destination,
                               FileErrorOut error = nullptr);

    /// Moves an item (renames it, or copies and removes it across volumes). Fails with
    /// kFileWriteFileExistsError when anything exists at `destination`; never replaces.
    static bool moveItemAtPath(const std::string& source, const std::string& destination,
                               FileErrorOut error = nullptr);

    /// Size, kind and modification date of the item (symbolic links followed).
    static std::optional<Attributes> attributesOfItemAtPath(const std::string& path,
                                                            FileErrorOut error = nullptr);

    /// Identity of the item (symbolic links followed; a dangling link is itself), or absent.
    static std::optional<Identity> identityOfItemAtPath(const std::string& path);

    /// Bytes available to the application on the volume holding `path`, or absent when the
    /// volume cannot be asked (for instance because `path` does not exist).
    static std::optional<std::uint64_t> freeSpaceOfVolumeAtPath(const std::string& path);

    /// `path` made absolute, with symbolic links resolved as far as the path exists and "." and
    /// ".." removed; no trailing "/" except for "/" itself.
    static std::string resolvingSymlinksInPath(const std::string& path);

    /// `path` with "//", "/./" and ".." reduced textually and no trailing "/" (except for "/").
    static std::string standardizingPath(const std::string& path);

    /// Writes `bytes` to a new file beside `path`, synchronises it and renames it over `path`, so
    /// readers see either the old or the complete new contents.
    static bool writeDataAtomically(const std::string& path, const std::uint8_t* bytes,
                                    std::size_t length, FileErrorOut error = nullptr);

    /// The platform error for a system error number met while reading or while writing.
    static PlatformError readError(int errorNumber, const std::string& path);
    static PlatformError writeError(int errorNumber, const std::string& path);
};

}  // namespace Platform
