#pragma once
// The one road by which the system creates, writes, truncates, removes, moves, copies and sets
// attributes of files: every operation first checks that it stays inside the allowed places
// (the installed sandbox, plus any extra roots a platform service owns, such as the photo
// library's folder and key file) and refuses with kFileWriteNoPermissionError otherwise.
//
// What is checked:
// - Creating and writing check the RESOLVED path: symbolic links of the existing part followed
//   (a dangling link too, since writing through it would create its target), "." and ".."
//   removed. A write through a link that stays inside is fine; one that leads out is refused.
// - Removing and moving check the ITEM ITSELF: its directory resolved, its own name not
//   followed. Removing a link that points out removes the link; a link inside may be removed
//   or moved even when it points out.
// - A place counts as inside when it lies below a root, or is a root that is not a directory
//   (a key file). A root folder itself is never written, removed or moved.
// - After the check, the work is done relative to directories opened one component at a time
//   without following links, and the last component is never followed (O_NOFOLLOW, *at calls),
//   so a link swapped in after the check cannot redirect a write out of the allowed places;
//   such a swap makes the operation fail instead.
// - Copies keep modification dates and permissions. A copy never brings a link that points
//   outside the allowed places from where it lands: such a copy is refused as a whole
//   (kFileWriteNoPermissionError) and what it had made so far is removed.
//
// Failures are platform errors of the file error domain (FileManager's numbers): the refusal
// 513, a missing file or parent 4, something already there 516, a full disk 640.
//
// Threads: every operation is callable from any thread, and operations may run at the same time
// on different threads. A manager holds only its extra roots; the installed sandbox is looked up
// at each call.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/CheckedFileWriter.h"
#include "Platform/Foundation/FileManager.h"

namespace Platform {

class CheckedFileManager {
  public:
    enum class OpenMode {
        ExistingFile,      ///< the file must exist; written from its start, nothing cut
        CreateOrTruncate,  ///< made when missing, emptied when present
        CreateOrAppend,    ///< made when missing, every write goes to the end
        CreateNew,  ///< exclusive: fails with kFileWriteFileExistsError when anything is there
    };
    enum class MoveMode {
        NoReplace,  ///< fails with kFileWriteFileExistsError when anything is at the destination
        Replace,    ///< replaces a file or an empty directory at the destination, as rename does
    };
    enum class AttributeResult {
        Done,
        Unsupported,  ///< the file system keeps no such attributes (the error says which file)
        Failed,
    };

    /// Allows the installed sandbox's root and `extraRoots` (folders or single files).
    explicit CheckedFileManager(std::vector<std::string> extraRoots = {});
    /// Allows only `roots`, not the sandbox: for a component that may write only in a few
    /// of the sandbox's folders.
    static CheckedFileManager withRootsOnly(std::vector<std::string> roots);

    /// `path` made absolute (against the working directory), every symbolic link followed, a
    /// dangling one included, "." and ".." removed; the part past the first missing component
    /// is taken as written. Absent for an empty path, a link loop or an overlong link.
    static std::optional<std::string> resolvedPath(const std::string& path);

    /// The plain question: may the file at `path` (resolved) be created or written?
    bool mayWriteAtPath(const std::string& path) const;

    /// Creates a directory; with `withIntermediateDirectories` also its missing parents (an
    /// existing directory, a root folder included, is success).
    bool createDirectory(const std::string& path, bool withIntermediateDirectories,
                         FileErrorOut error = nullptr) const;
    /// Creates a new empty file; fails with kFileWriteFileExistsError when anything (a link
    /// included) is at the path.
    bool createFile(const std::string& path, FileErrorOut error = nullptr) const;
    /// Opens a file for writing (only a regular file).
    std::optional<CheckedFileWriter> openForWriting(const std::string& path, OpenMode mode,
                                                    FileErrorOut error = nullptr) const;
    /// Cuts an existing file to `length`.
    bool truncateFile(const std::string& path, std::uint64_t length,
                      FileErrorOut error = nullptr) const;
    /// Writes `bytes` to a new file beside `path`, synchronises it and renames it over `path`,
    /// so readers see either the old or the complete new contents. The item at `path` is
    /// replaced, as a rename replaces it: a link there is replaced, not written through.
    bool writeDataAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                             FileErrorOut error = nullptr) const;
    /// Removes the item at `path`, a directory with everything in it; a link is removed itself.
    bool removeItem(const std::string& path, FileErrorOut error = nullptr) const;
    /// Moves (renames) an item; across volumes it is copied and the source removed.
    bool moveItem(const std::string& source, const std::string& destination, MoveMode mode,
                  FileErrorOut error = nullptr) const;
    /// Copies an item, a directory with everything in it, into the allowed places. The source
    /// may be anywhere readable. Never replaces: kFileWriteFileExistsError when anything is at
    /// `destination`.
    bool copyItem(const std::string& source, const std::string& destination,
                  FileErrorOut error = nullptr) const;
    /// Sets the modification date (seconds since 1970-01-01 UTC) of the item `path` names.
    bool setModificationDate(const std::string& path, double secondsSince1970,
                             FileErrorOut error = nullptr) const;
    /// Sets the extended attribute `name` to `value`, or removes it when `value` is absent
    /// (removing one that is not set is done).
    AttributeResult setExtendedAttribute(const std::string& path, const std::string& name,
                                         const std::optional<std::string>& value,
                                         FileErrorOut error = nullptr) const;
    /// Atomically creates the first free file `directory`/`namePattern` filled with n = first,
    /// first + 1, … (`namePattern` holds one integer placeholder, as in "photo_%03d.jpg") and
    /// returns its path, spelt with `directory` as given. Concurrent claims get distinct names.
    std::optional<std::string> claimNumberedFile(const std::string& directory,
                                                 const std::string& namePattern,
                                                 FileErrorOut error = nullptr, int first = 1) const;

  private:
    CheckedFileManager(std::vector<std::string> roots, bool includeSandbox);
    std::vector<std::string> roots() const;

    std::vector<std::string> extraRoots_;  // resolved
    bool includeSandbox_ = true;
};

}  // namespace Platform
