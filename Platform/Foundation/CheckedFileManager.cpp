/*
 * Turns each requested file operation into a check against the allowed roots, followed by system
 * calls on an opened parent directory. Paths go through resolvedPath, then placeOfItem or
 * placeOfTarget compares the result with the roots and yields a CheckedPlace. That holds the
 * parent's descriptor and a plain name, and the work uses those two rather than the caller's path.
 * Failures travel as errno up to the public method, which turns them into a platform error through
 * report. Because errno is the carrier, it must be read or saved before another system call can
 * overwrite it. No mutable state is shared between calls except the atomic counter behind
 * temporary names.
 */
#include "Platform/Foundation/CheckedFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <utility>

#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/Sandbox.h"

namespace Platform {
namespace {

// Limit on links followed while resolving one path. A loop such as a -> b -> a is not detected as
// such; it ends when the 41st link is met.
constexpr int kMaximumLinks = 40;

// A file descriptor closed when it goes out of scope.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    // Moving leaves -1 behind, so the descriptor has one owner and is closed once. Declaring the
    // move operations also removes the implicit copies, which would close the same number twice.
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this test a self-move would close the descriptor and then keep nothing.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    // Gives the descriptor away without closing it; the receiver must close it from then on.
    int release() { return std::exchange(fd_, -1); }
    // Descriptor 0 is valid, so the test is for zero or above, not for a nonzero value.
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Callers may pass null when they don't want the details; the error is then dropped and the return
// value alone tells of the failure.
void report(FileErrorOut out, PlatformError error) {
    if (out) *out = std::move(error);
}

// Used both when the path check says no and when an open meets a link that was not there during
// the check, so the two cases look the same to the caller.
PlatformError refusal(const std::string& path) {
    return FileManager::writeError(EPERM, path + " (outside the application's sandbox)");
}

// Empty parts are skipped: "/a//b/" gives "a" and "b", and "/" gives nothing. "." and ".." are
// kept, since their meaning depends on the links before them. A deque is returned because
// resolvedPath takes parts from the front and puts link targets back there.
std::deque<std::string> pathComponents(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// "a/b//" becomes "a/b", while "/" stays as it is, because stripping it would leave an empty path.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Names that pass are used directly in *at calls. A slash or ".." would leave the opened
// directory, and a NUL would cut the name short at c_str(), so that the name checked and the name
// used would differ.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Splits "a/b/c" into "a/b" and "c"; a name without a slash lives in the working directory.
std::pair<std::string, std::string> splitLast(const std::string& path) {
    // "/a" gives "/" and "a"; "a/b/" gives "a/b" and an empty name, which isPlainName then turns
    // down.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The root is a special case so that the result has no doubled slash, which would upset the
// textual comparison in lies.
std::string joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// Compares text alone, so both paths must already be resolved. The character after the root must
// be a slash: with root "/data/app", "/data/app/x" lies below it but "/data/app2/x" does not.
// orIsIt decides the answer for the root itself.
bool lies(const std::string& path, const std::string& root, bool orIsIt) {
    if (path == root) return orIsIt;
    if (root == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// Uses lstat, so a link to a directory does not count as one; a missing path answers false.
bool isExistingDirectory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Opens the resolved directory `path` one component at a time from "/", never following a
// link: a component that is (or was swapped for) a link fails the walk. With `create`, missing
// components the caller allows (`mayCreate`) are made on the way. Returns the descriptor, or -1
// with errno set.
template <class MayCreate>
UniqueFd openDirectory(const std::string& path, bool create, MayCreate mayCreate) {
    // O_PATH gives a descriptor that serves as the base of *at calls but cannot be read or listed.
    // It needs no read permission on the directories passed through.
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd current(::open("/", kFlags));
    std::string walked;
    for (const std::string& part : pathComponents(path)) {
        // A failed step leaves current empty, and the next round returns it with errno still
        // describing that step.
        if (!current) return current;
        walked += "/" + part;
        int next = ::openat(current.get(), part.c_str(), kFlags);
        // mayCreate sees the path walked so far, so a missing directory above the roots is not
        // made; the walk then fails with ENOENT.
        if (next < 0 && errno == ENOENT && create && mayCreate(walked)) {
            // EEXIST means someone else made the directory in between. The open below then decides
            // whether it is usable, and still turns down a link.
            if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
                return UniqueFd();
            next = ::openat(current.get(), part.c_str(), kFlags);
        }
        current = UniqueFd(next);
    }
    return current;
}

// Names in an open directory, without "." and "..".
std::optional<std::vector<std::string>> namesIn(int directory) {
    // closedir also closes the descriptor it was given, so it gets a duplicate and the caller's
    // own stays open. The descriptor must have been opened for reading; one made with O_PATH
    // cannot be listed.
    DIR* dir = ::fdopendir(::dup(directory));
    if (!dir) return std::nullopt;
    // The names are collected before the caller acts on them, so removing entries cannot disturb
    // the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes `name` in `directory`, a directory with all it holds, following no link. 0 or errno.
int removeAt(int directory, const std::string& name) {
    // Unlinking comes first because it handles files and links without opening them. Linux answers
    // EISDIR for a directory, and that leads to the recursive branch.
    if (::unlinkat(directory, name.c_str(), 0) == 0) return 0;
    if (errno != EISDIR) return errno;
    const UniqueFd inner(
        ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) return errno;
    const auto names = namesIn(inner.get());
    if (!names) return errno;
    for (const auto& child : *names) {
        // The first failure ends the removal; what was removed before it stays removed.
        if (const int failure = removeAt(inner.get(), child)) return failure;
    }
    // A directory can be removed only once it is empty, hence after its children.
    return ::unlinkat(directory, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool copyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take less than it was offered. With 65536 bytes read and 40000 written, the
        // next round offers the remaining 25536 from buffer + 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno, so one is supplied here; otherwise the
                // caller would report a stale number.
                if (w == 0) errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}

// The process id separates processes and the atomic counter separates threads and repeated calls
// within one; the low 24 bits of the clock help when a process id is reused. A clash is still
// possible, so the caller creates the file exclusively and tries again.
std::string temporaryName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return QRLFormat(".%@.%d.%u.%llx", name, static_cast<int>(::getpid()), counter++,
                     static_cast<unsigned long long>(now) & 0xffffff);
}

// Where an operation works: an open directory and a name in it, and the item's resolved path.
struct CheckedPlace {
    // An O_PATH descriptor, open for as long as the place lives. Raw descriptors taken from it
    // with get() must not outlive the place.
    UniqueFd directory;
    std::string name;
    // The parent's resolved path joined with name; used for comparisons and messages, while the
    // operations work from directory and name.
    std::string path;
};

// Copies `sourceName` (in `sourceDir`) to `targetName` in `targetDir`, the whole tree of a
// directory, keeping modes and modification dates. `targetPath` is where the copy lands, to
// tell where a copied link points. `linkOut` is set when a link points outside.
template <class Allows>
bool copyEntry(int sourceDir, const std::string& sourceName, int targetDir,
               const std::string& targetName, const std::string& targetPath, Allows allows,
               bool& linkOut) {
    struct stat info {};
    if (::fstatat(sourceDir, sourceName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Taken before the source is read, since reading may change its access time.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (S_ISLNK(info.st_mode)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(sourceDir, sourceName.c_str(), target, sizeof target);
        // readlinkat cuts an overlong target without an error, so a completely filled buffer is
        // treated as too long.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            errno = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string link(target, static_cast<std::size_t>(length));
        // A relative link is judged from its new home: "../x" copied to "/r/d/l" is resolved as
        // "/r/d/../x", that is "/r/x". The link is then made with its original text, not the
        // resolved one.
        const auto pointsTo = CheckedFileManager::resolvedPath(
            link[0] == '/' ? link : joined(splitLast(targetPath).first, link));
        if (!pointsTo || !allows(*pointsTo)) {
            linkOut = true;
            errno = EPERM;
            return false;
        }
        if (::symlinkat(link.c_str(), targetDir, targetName.c_str()) != 0) return false;
        ::utimensat(targetDir, targetName.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    if (S_ISREG(info.st_mode)) {
        const UniqueFd in(
            ::openat(sourceDir, sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) return false;
        // Created with 0600, so others cannot read the partial copy. The source's mode is set
        // after the bytes, since writing can clear set-id bits, and the dates come last because
        // writing changes them.
        const UniqueFd out(::openat(targetDir, targetName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out || !copyBytes(in.get(), out.get())) return false;
        return ::fchmod(out.get(), info.st_mode & 07777) == 0 && ::futimens(out.get(), times) == 0;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTSUP;  // devices, pipes and sockets are not copied
        return false;
    }
    // The owner needs write access while the contents are added, even if the source directory is
    // read-only; its own mode is applied at the end.
    if (::mkdirat(targetDir, targetName.c_str(), 0700) != 0) return false;
    const UniqueFd in(
        ::openat(sourceDir, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const UniqueFd out(
        ::openat(targetDir, targetName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!in || !out) return false;
    const auto names = namesIn(in.get());
    if (!names) return false;
    for (const auto& child : *names) {
        if (!copyEntry(in.get(), child, out.get(), child, joined(targetPath, child), allows,
                       linkOut))
            return false;
    }
    // The date last: adding the contents changed it.
    return ::fchmodat(targetDir, targetName.c_str(), info.st_mode & 07777, 0) == 0 &&
           ::utimensat(targetDir, targetName.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CheckedFileManager::CheckedFileManager(std::vector<std::string> extraRoots)
    : CheckedFileManager(std::move(extraRoots), true) {}

// Roots are resolved once, here, because later checks compare them as text with resolved paths; a
// root spelt through a link would match nothing. A root that cannot be resolved is left out, which
// allows less, not more.
CheckedFileManager::CheckedFileManager(std::vector<std::string> roots, bool includeSandbox)
    : includeSandbox_(includeSandbox) {
    for (const auto& root : roots) {
        if (auto resolved = resolvedPath(root)) extraRoots_.push_back(std::move(*resolved));
    }
}

CheckedFileManager CheckedFileManager::withRootsOnly(std::vector<std::string> roots) {
    return CheckedFileManager(std::move(roots), false);
}

// Built afresh at each call, so a sandbox installed after this object was made is still included.
// Operations take the list once and use it throughout.
std::vector<std::string> CheckedFileManager::roots() const {
    std::vector<std::string> all = extraRoots_;
    if (includeSandbox_ && Sandbox::isInstalled()) all.push_back(Sandbox::current().root());
    return all;
}

std::optional<std::string> CheckedFileManager::resolvedPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::string input = path;
    // A relative path depends on the working directory at the moment of the call.
    if (input[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
        input = std::string(cwd) + "/" + input;
    }
    // Parts move from pending to out. out holds no link and no dots, so ".." can simply drop its
    // last part. For "/a/l/../b" with l -> "/c/d", pending becomes c, d, .., b and the result is
    // "/c/b", where plain text editing would give "/a/b".
    std::deque<std::string> pending = pathComponents(input);
    std::string out;  // empty: the root
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            const auto slash = out.rfind('/');
            // At the root out is empty, no slash is found and nothing is erased: ".." above the
            // root stays at the root.
            out.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string next = out + "/" + part;
        struct stat info {};
        // When lstat fails, as for a missing part, the name is taken as written and the walk goes
        // on; this lets paths of files yet to be created be resolved.
        if (::lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            if (++links > kMaximumLinks) return std::nullopt;
            char target[PATH_MAX];
            const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
                return std::nullopt;
            const std::string link(target, static_cast<std::size_t>(length));
            const auto linkParts = pathComponents(link);
            // The target's parts go before the remaining ones, so links inside the target are
            // followed too. An absolute target restarts from the root; a relative one continues
            // from the directory holding the link.
            pending.insert(pending.begin(), linkParts.begin(), linkParts.end());
            if (link[0] == '/') out.clear();
            continue;
        }
        out = next;
    }
    return out.empty() ? std::string("/") : out;
}

namespace {

// Inside: below a root, or a root that is not a directory (a single file a service owns).
bool allowedAmong(const std::vector<std::string>& roots, const std::string& path) {
    for (const auto& root : roots) {
        if (lies(path, root, false)) return true;
        if (path == root && !isExistingDirectory(root)) return true;
    }
    return false;
}

// For questions where the root itself is a fitting answer: making sure a directory exists, or
// where a copied link may point.
bool coveredBy(const std::vector<std::string>& roots, const std::string& path) {
    for (const auto& root : roots) {
        if (lies(path, root, true)) return true;
    }
    return false;
}

// The place of an item itself: its directory resolved, its own name not followed.
std::optional<CheckedPlace> placeOfItem(const std::vector<std::string>& roots,
                                        const std::string& path, bool creating,
                                        FileErrorOut error) {
    // Trailing slashes are dropped only for something about to be created, so "new/" works as
    // "new". For an existing item they leave an empty name, which is refused.
    const auto [parent, name] = splitLast(creating ? withoutTrailingSlashes(path) : path);
    const auto directory =
        isPlainName(name) ? CheckedFileManager::resolvedPath(parent) : std::nullopt;
    if (!directory || !allowedAmong(roots, joined(*directory, name))) {
        report(error, refusal(path));
        return std::nullopt;
    }
    CheckedPlace place{openDirectory(*directory, false, [](const std::string&) { return false; }),
                       name, joined(*directory, name)};
    if (!place.directory) {
        report(error, FileManager::writeError(errno, path));
        return std::nullopt;
    }
    return place;
}

// The place a write lands: the whole path resolved.
std::optional<CheckedPlace> placeOfTarget(const std::vector<std::string>& roots,
                                          const std::string& path, FileErrorOut error) {
    // Following the last name as well means that a link leading outside is compared by its
    // destination. The write then goes to the resolved name, where a link is no longer expected.
    const auto resolved = CheckedFileManager::resolvedPath(path);
    if (!resolved) {
        report(error, FileManager::writeError(path.empty() ? ENOENT : ELOOP, path));
        return std::nullopt;
    }
    // A path resolving to "/" leaves an empty name and is refused here.
    const auto [parent, name] = splitLast(*resolved);
    if (!isPlainName(name) || !allowedAmong(roots, *resolved)) {
        report(error, refusal(path));
        return std::nullopt;
    }
    CheckedPlace place{openDirectory(parent, false, [](const std::string&) { return false; }), name,
                       *resolved};
    if (!place.directory) {
        report(error, FileManager::writeError(errno, path));
        return std::nullopt;
    }
    return place;
}

}  // namespace

// The answer holds for this moment and reserves nothing; the operations make their own check and
// do not rely on an earlier call.
bool CheckedFileManager::mayWriteAtPath(const std::string& path) const {
    const auto resolved = resolvedPath(path);
    return resolved && allowedAmong(roots(), *resolved);
}

bool CheckedFileManager::createDirectory(const std::string& path, bool withIntermediateDirectories,
                                         FileErrorOut error) const {
    const auto allowed = roots();
    if (!withIntermediateDirectories) {
        const auto place = placeOfItem(allowed, path, true, error);
        if (!place) return false;
        if (::mkdirat(place->directory.get(), place->name.c_str(), 0755) == 0) return true;
        report(error, FileManager::writeError(errno, path));
        return false;
    }
    // The root itself is acceptable here, so asking for an existing root succeeds. With root
    // "/data/app" and path "/data/app/x/y", "/data" must exist, while "app", "x" and "y" are made
    // if missing.
    const auto resolved = resolvedPath(path);
    if (!resolved || !coveredBy(allowed, *resolved)) {
        report(error, resolved ? refusal(path) : FileManager::writeError(ELOOP, path));
        return false;
    }
    const auto mayCreate = [&](const std::string& walked) { return coveredBy(allowed, walked); };
    if (openDirectory(*resolved, true, mayCreate)) return true;
    // Something that is not a directory in the way reads as an existing item.
    const int failure = errno == ENOTDIR && ::access(resolved->c_str(), F_OK) == 0 ? EEXIST : errno;
    report(error, FileManager::writeError(failure, path));
    return false;
}

bool CheckedFileManager::createFile(const std::string& path, FileErrorOut error) const {
    auto writer = openForWriting(path, OpenMode::CreateNew, error);
    // Closing is part of the result, so a failure reported at that point makes the creation fail.
    return writer && writer->close(error);
}

std::optional<CheckedFileWriter> CheckedFileManager::openForWriting(const std::string& path,
                                                                    OpenMode mode,
                                                                    FileErrorOut error) const {
    const auto allowed = roots();
    // CreateNew looks at the item itself, so a link in its place counts as something existing and
    // O_EXCL fails. The other modes write through a link and therefore need its destination
    // checked.
    const auto place = mode == OpenMode::CreateNew ? placeOfItem(allowed, path, true, error)
                                                   : placeOfTarget(allowed, path, error);
    if (!place) return std::nullopt;
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (mode == OpenMode::CreateOrTruncate) flags |= O_CREAT | O_TRUNC;
    if (mode == OpenMode::CreateOrAppend) flags |= O_CREAT | O_APPEND;
    if (mode == OpenMode::CreateNew) flags |= O_CREAT | O_EXCL;
    UniqueFd fd(::openat(place->directory.get(), place->name.c_str(), flags, 0644));
    if (!fd) {
        // A link where the resolved path had none was swapped in after the check.
        report(error, errno == ELOOP ? refusal(path) : FileManager::writeError(errno, path));
        return std::nullopt;
    }
    struct stat info {};
    // Directories, devices and pipes can pass the open in some modes; checking the open descriptor
    // rather than the path means that the file tested is the file written.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        report(error, FileManager::writeError(EINVAL, path));
        return std::nullopt;
    }
    // Opened without blocking so that a pipe cannot hang the open; writes block as usual.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return CheckedFileWriter(fd.release(), place->path);
}

bool CheckedFileManager::truncateFile(const std::string& path, std::uint64_t length,
                                      FileErrorOut error) const {
    // ExistingFile neither creates nor empties the file, so a missing one is an error and the
    // length is changed by truncate alone.
    auto writer = openForWriting(path, OpenMode::ExistingFile, error);
    return writer && writer->truncate(length, error) && writer->close(error);
}

bool CheckedFileManager::writeDataAtomically(const std::string& path,
                                             std::span<const std::uint8_t> bytes,
                                             FileErrorOut error) const {
    // The item itself is placed, not its target, because the rename replaces the name. The
    // temporary file goes into the same directory, which keeps the rename within one file system.
    const auto place = placeOfItem(roots(), path, true, error);
    if (!place) return false;
    const int dir = place->directory.get();
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = temporaryName(place->name);
        fd = UniqueFd(::openat(dir, temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // Only a name clash is worth another try; other errors would repeat.
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) {
        report(error, FileManager::writeError(errno, path));
        return false;
    }
    // Errors name the file the caller asked for, not the temporary one.
    CheckedFileWriter writer(fd.release(), path);
    // The order matters: the bytes must be synchronised and the file closed without error before
    // the rename makes it visible. If a step fails, the old file is untouched and the temporary
    // one is removed below.
    const bool written =
        writer.write(bytes, error) && writer.synchronize(error) && writer.close(error);
    if (written && ::renameat(dir, temporary.c_str(), dir, place->name.c_str()) == 0) return true;
    if (written) report(error, FileManager::writeError(errno, path));
    ::unlinkat(dir, temporary.c_str(), 0);
    return false;
}

bool CheckedFileManager::removeItem(const std::string& path, FileErrorOut error) const {
    const auto place = placeOfItem(roots(), path, false, error);
    if (!place) return false;
    struct stat info {};
    if (::fstatat(place->directory.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        report(error, FileManager::writeError(errno, path));
        return false;
    }
    const int failure = removeAt(place->directory.get(), place->name);
    if (failure == 0) return true;
    report(error, FileManager::writeError(failure, path));
    return false;
}

bool CheckedFileManager::moveItem(const std::string& source, const std::string& destination,
                                  MoveMode mode, FileErrorOut error) const {
    const auto allowed = roots();
    // The source must lie inside the roots too, since a move removes it from there.
    const auto from = placeOfItem(allowed, source, false, error);
    if (!from) return false;
    const auto to = placeOfItem(allowed, destination, true, error);
    if (!to) return false;
    struct stat info {};
    // Looking at the source first lets a missing one be reported under its own path; later errors
    // name the destination.
    if (::fstatat(from->directory.get(), from->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        report(error, FileManager::writeError(errno, source));
        return false;
    }
    const int fromDir = from->directory.get();
    const int toDir = to->directory.get();
    const char* fromName = from->name.c_str();
    const char* toName = to->name.c_str();
    const bool noReplace = mode == MoveMode::NoReplace;
    if (::renameat2(fromDir, fromName, toDir, toName, noReplace ? RENAME_NOREPLACE : 0) == 0)
        return true;
    int failure = errno;
    // EINVAL and ENOSYS say that the flag or the call is not supported. Other errors, EEXIST among
    // them, are real results and go on to the report.
    if (noReplace && (failure == EINVAL || failure == ENOSYS)) {
        // A file system without the no-replace rename: test, then rename.
        if (::fstatat(toDir, toName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            report(error, FileManager::writeError(EEXIST, destination));
            return false;
        }
        if (::renameat(fromDir, fromName, toDir, toName) == 0) return true;
        failure = errno;
    }
    if (failure != EXDEV) {
        report(error, FileManager::writeError(failure, destination));
        return false;
    }
    // Across volumes: copy, then remove the source. A replacing move first clears what rename
    // would have replaced (a file or an empty directory).
    if (!noReplace && ::fstatat(toDir, toName, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::unlinkat(toDir, toName, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        report(error, FileManager::writeError(errno, destination));
        return false;
    }
    // The source is removed only after the whole copy succeeded. If the removal fails, the move
    // reports failure although the copy is in place.
    return copyItem(source, destination, error) && removeItem(source, error);
}

bool CheckedFileManager::copyItem(const std::string& source, const std::string& destination,
                                  FileErrorOut error) const {
    struct stat info {};
    // lstat keeps a link a link: its own entry is copied, not the file it points to. The source is
    // not compared with the roots, as it is only read.
    if (source.empty() || ::lstat(source.c_str(), &info) != 0) {
        report(error, FileManager::readError(source.empty() ? ENOENT : errno, source));
        return false;
    }
    const auto allowed = roots();
    const auto to = placeOfItem(allowed, destination, true, error);
    if (!to) return false;
    const int toDir = to->directory.get();
    struct stat existing {};
    if (::fstatat(toDir, to->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        report(error, FileManager::writeError(EEXIST, destination));
        return false;
    }
    // A directory copied into itself would never end.
    const auto resolvedSource = resolvedPath(source);
    // Copying "/r/a" to "/r/a/b" is caught because the destination lies below the resolved source;
    // copying it onto itself has already failed with EEXIST.
    if (S_ISDIR(info.st_mode) && resolvedSource && lies(to->path, *resolvedSource, true)) {
        report(error, FileManager::writeError(EINVAL, destination));
        return false;
    }
    const auto allows = [&](const std::string& path) { return coveredBy(allowed, path); };
    bool linkOut = false;
    if (copyEntry(AT_FDCWD, source, toDir, to->name, to->path, allows, linkOut)) return true;
    // Saved first, because the cleanup makes system calls that change errno.
    const int failure = errno;
    // Nothing half-made stays behind; the destination did not exist before.
    removeAt(toDir, to->name);
    report(error, linkOut
                      ? PlatformError(refusal(destination).domain(), kFileWriteNoPermissionError,
                                      destination + " (a link in the copy points outside the "
                                                    "application's sandbox)")
                      : FileManager::writeError(failure, destination));
    return false;
}

bool CheckedFileManager::setModificationDate(const std::string& path, double secondsSince1970,
                                             FileErrorOut error) const {
    const auto place = placeOfTarget(roots(), path, error);
    if (!place) return false;
    double whole = 0;
    // modf gives both parts the sign of the input, but tv_nsec must not be negative. For -1.25 it
    // gives -1 and -0.25, which the correction turns into -2 seconds and 750000000 nanoseconds.
    const double fraction = std::modf(secondsSince1970, &whole);
    // The first entry is the access time; UTIME_OMIT leaves it unchanged.
    timespec times[2] = {{0, UTIME_OMIT},
                         {static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)}};
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000L;
    }
    if (::utimensat(place->directory.get(), place->name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    report(error, FileManager::writeError(errno, path));
    return false;
}

CheckedFileManager::AttributeResult CheckedFileManager::setExtendedAttribute(
    const std::string& path, const std::string& name, const std::optional<std::string>& value,
    FileErrorOut error) const {
    const auto place = placeOfTarget(roots(), path, error);
    if (!place) return AttributeResult::Failed;
    // A real open is needed, since the descriptor-based attribute calls do not accept O_PATH ones.
    // O_NONBLOCK keeps a pipe from holding up the call.
    const UniqueFd fd(::openat(place->directory.get(), place->name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // An empty string sets an attribute without contents, while an absent value removes it. The
    // flag 0 creates or replaces. ENODATA means there was nothing to remove, which counts as done.
    const bool done =
        fd && (value ? ::fsetxattr(fd.get(), name.c_str(), value->data(), value->size(), 0) == 0
                     : ::fremovexattr(fd.get(), name.c_str()) == 0 || errno == ENODATA);
    if (done) return AttributeResult::Done;
    const int failure = errno;
    report(error, failure == ELOOP ? refusal(path) : FileManager::writeError(failure, path));
    return failure == ENOTSUP || failure == EOPNOTSUPP ? AttributeResult::Unsupported
                                                       : AttributeResult::Failed;
}

std::optional<std::string> CheckedFileManager::claimNumberedFile(const std::string& directory,
                                                                 const std::string& namePattern,
                                                                 FileErrorOut error,
                                                                 int first) const {
    const auto allowed = roots();
    const auto resolved = resolvedPath(directory);
    if (!resolved) {
        report(error, FileManager::writeError(directory.empty() ? ENOENT : ELOOP, directory));
        return std::nullopt;
    }
    const UniqueFd dir = openDirectory(*resolved, false, [](const std::string&) { return false; });
    if (!dir) {
        report(error, FileManager::writeError(errno, directory));
        return std::nullopt;
    }
    // A pattern without a number would name one file whatever the count.
    if (first == INT_MAX || QRLFormat(namePattern, first) == QRLFormat(namePattern, first + 1)) {
        report(error, FileManager::writeError(EINVAL, joined(directory, namePattern)));
        return std::nullopt;
    }
    // With "photo_%03d.jpg", first = 1 and 001 and 002 taken, the third round creates
    // photo_003.jpg. Gaps are filled, as the lowest free number from first wins.
    for (int n = first; n < INT_MAX; ++n) {
        const std::string name = QRLFormat(namePattern, n);
        // The pattern may contain slashes or dots, so the finished name is tested, not the
        // pattern.
        if (!isPlainName(name)) {
            report(error, FileManager::writeError(EINVAL, joined(directory, name)));
            return std::nullopt;
        }
        if (!allowedAmong(allowed, joined(*resolved, name))) {
            report(error, refusal(joined(directory, name)));
            return std::nullopt;
        }
        // Testing and creating are one step thanks to O_EXCL: of two callers trying the same
        // number, one gets the file and the other sees EEXIST and moves on. The claimed file is
        // left empty and closed.
        const UniqueFd fd(::openat(dir.get(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd) return joined(withoutTrailingSlashes(directory), name);
        if (errno != EEXIST) {
            report(error, FileManager::writeError(errno, joined(directory, name)));
            return std::nullopt;
        }
    }
    report(error, FileManager::writeError(EEXIST, directory));
    return std::nullopt;
}

}  // namespace Platform
