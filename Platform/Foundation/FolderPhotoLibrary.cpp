/*
 * Serves a folder as a photo library: pictures and videos in the root are the saved photos, and
 * each direct subfolder is an album. An asset's ID is a keyed hash of its path below the root, so
 * a URL is resolved by hashing the files present; the index does this and keeps the result while
 * folder times stay the same. Public calls queue their work, which then runs lookUp, groups or
 * save. The index is shared under a mutex, while assets carry their own record and descriptor and
 * do not touch it.
 */
#include "Platform/Foundation/FolderPhotoLibrary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <unordered_map>

#include <glib.h>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/JpegCodec.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MimeTypes.h"
#include "Platform/Foundation/PhotoLibraryThumbnails.h"
#include "Platform/Foundation/TextHelpers.h"

namespace Platform {

namespace {

constexpr std::size_t kExifWindow = 128 * 1024;  // where a JPEG's EXIF data must begin and end
constexpr const char* kURLPrefix = "assets-library://asset/asset.";

// --- SipHash-2-4 --------------------------------------------------------------------------------

std::uint64_t rotl(std::uint64_t x, int b) {
    // b must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined.
    return (x << b) | (x >> (64 - b));
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Bytes are taken from the last to the first, so p[0] ends up lowest on any machine: 01 02 and
    // six zero bytes give 0x0201.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // The word enters v3 before the two rounds and v0 after them. Changing this order or the
    // number of rounds would change the IDs, and URLs handed out earlier would no longer be found.
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    std::uint64_t finish() {
        for (int i = 0; i < 4; ++i) round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// An asset's ID as its 16 bytes; the bytes are a keyed hash, so any 8 of them hash a table well.
using Digest = std::array<std::uint8_t, 16>;
struct DigestHash {
    std::size_t operator()(const Digest& d) const {
        // memcpy takes the leading bytes without asking for alignment. Digests that share them
        // merely share a bucket, since equality still compares all 16 bytes.
        std::size_t h = 0;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

std::string identifierText(const Digest& digest) {
    // The 32 digits become groups of 8, 4, 4, 4 and 12, which makes 36 characters with the dashes.
    // Upper case is required, because parseAssetURL refuses lower-case digits.
    const std::string hex = hexString(digest, HexCase::Upper);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// Reverses identifierText. Dashes are dropped wherever they stand; lookUp has their places checked
// by parseAssetURL beforehand.
std::optional<Digest> digestOfIdentifier(std::string_view identifier) {
    std::string hex;
    hex.reserve(32);
    for (const char c : identifier) {
        if (c != '-') hex += c;
    }
    const auto bytes = dataFromHexString(hex);
    if (!bytes || bytes->size() != 16) return std::nullopt;
    Digest digest{};
    std::copy(bytes->begin(), bytes->end(), digest.begin());
    return digest;
}

// --- Files ---------------------------------------------------------------------------------------

bool isHidden(std::string_view name) {
    // Dot names include "." and "..", and also the temporary file that save keeps in the root
    // while it writes.
    return !name.empty() && name.front() == '.';
}

std::string errnoText(int error) {
    return std::strerror(error);
}

PlatformError accessError(const std::string& folder, int error) {
    PlatformError e(
        kALAssetsLibraryErrorDomain, kALAssetsLibraryAccessUserDeniedError,
        QRLFormat("The photo library cannot read the folder '%@': %@.", folder, errnoText(error)),
        std::nullopt, errnoText(error));
    e.setLocalizedRecoverySuggestion(FolderPhotoLibrary::kRecoverySuggestion);
    return e;
}

PlatformError writeError(long code, const std::string& text) {
    return PlatformError(kALAssetsLibraryErrorDomain, code, text);
}

// Owns a descriptor and closes it at the end of its life. Copying is ruled out because two owners
// would close the same number twice, and the second close could hit a descriptor opened since.
struct Fd {
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

// Equality is what the index needs, not order: a folder whose time moved backwards has changed
// too.
bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

double seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// What kind of asset a file name stands for, by the type registry.
struct AssetKind {
    bool video = false;
    std::string identifier;  // the registry's type identifier
};

std::optional<AssetKind> assetKindOfName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
    const auto registry = MimeTypes::shared();
    const auto identifier = registry->preferredIdentifierForExtension(name.substr(dot + 1));
    if (!identifier) return std::nullopt;
    const auto mime = registry->preferredMIMETypeForIdentifier(*identifier);
    if (!mime) return std::nullopt;
    // Among pictures just JPEG and PNG count. For another image type no kind is given, and
    // readFolder then leaves the file out.
    if (*mime == "image/jpeg" || *mime == "image/png") return AssetKind{false, *identifier};
    if (mime->starts_with("video/")) return AssetKind{true, *identifier};
    return std::nullopt;
}

// Gives the extension as asset URLs spell it: "a.jpg" and "a.JPG" both give "JPG". Their IDs still
// differ, since the hash covers the name as written.
std::string extensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : uppercaseString(name.substr(dot + 1));
}

// An EXIF date "YYYY:MM:DD HH:MM:SS" (local time: EXIF records no zone) in seconds since 1970.
std::optional<double> exifDateSeconds(const std::string& text) {
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                    &second) != 6)
        return std::nullopt;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2024:03:05 becomes 124, 2 and 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether summer time was in force on that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<double>(t);
}

// Reads from the start of the file by offset and leaves the descriptor's position alone, which
// matters because several representations share one descriptor. A short file or a read error ends
// the loop and gives the bytes read so far, so callers must look at the size.
std::vector<std::uint8_t> readPrefix(int fd, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

// --- Assets --------------------------------------------------------------------------------------

struct AssetRecord {
    std::string url;
    std::string path;      // absolute
    std::string filename;  // the last component
    AssetKind kind;
    timespec mtime{};
};

// One open file of an asset. It shares the descriptor with the asset it came from, so it goes on
// reading the same file after the asset is gone or the path has come to name another file. The
// size is the one found at opening.
class FolderRepresentation : public PhotoLibraryRepresentation {
  public:
    FolderRepresentation(std::shared_ptr<const AssetRecord> record, std::shared_ptr<Fd> fd,
                         std::uint64_t size)
        : record_(std::move(record)), fd_(std::move(fd)), size_(size) {}

    std::string url() const override { return record_->url; }
    std::uint64_t size() const override { return size_; }
    std::string filename() const override { return record_->filename; }
    std::optional<std::string> UTI() const override { return record_->kind.identifier; }
    int orientation() const override {
        if (record_->kind.video) return Image::Up;
        const auto header = JpegCodec::readHeader(readPrefix(fd_->fd, kExifWindow));
        return header ? Image::orientationFromExif(header->exifOrientation) : Image::Up;
    }
    // Fills the buffer as far as the file goes: 100 bytes asked for at offset 950 of a 1000-byte
    // file give 50 and no error. A failed read returns 0 even if earlier passes put bytes into the
    // buffer, so a count above 0 never comes with a new error.
    std::size_t getBytes(std::uint8_t* buffer, std::uint64_t offset, std::size_t length,
                         std::optional<PlatformError>& error) const override {
        std::size_t done = 0;
        while (done < length) {
            const std::uint64_t at = offset + done;
            if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
            const ssize_t n =
                ::pread(fd_->fd, buffer + done, length - done, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = PlatformError(kALAssetsLibraryErrorDomain, kALAssetsLibraryUnknownError,
                                      QRLFormat("The photo library cannot read '%@': %@.",
                                                record_->filename, errnoText(errno)));
                return 0;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    int fd() const { return fd_->fd; }

  private:
    std::shared_ptr<const AssetRecord> record_;
    std::shared_ptr<Fd> fd_;  // owned, shared with the asset that opened it
    std::uint64_t size_;
};

// An asset that can exist before its file is open. A lookup passes a descriptor in; an enumeration
// passes none, and the file is opened when date, thumbnail or defaultRepresentation first needs
// it. Those methods are const, hence the mutable members behind mutex_.
class FolderAsset : public PhotoLibraryAsset {
  public:
    // An asset whose file is already open (a lookup), or not yet (an enumeration).
    FolderAsset(std::shared_ptr<const AssetRecord> record, std::shared_ptr<Fd> fd,
                std::uint64_t size)
        : record_(std::move(record)), fd_(std::move(fd)), size_(size) {}

    std::string type() const override {
        return record_->kind.video ? kALAssetTypeVideo : kALAssetTypePhoto;
    }
    std::string url() const override { return record_->url; }
    QRLValue URLs() const override { return QRLValue{{record_->kind.identifier, record_->url}}; }

    // For a photo the EXIF date comes first. Whatever is lacking on the way, from a file that
    // cannot be opened to a date out of range, falls through to the modification time, so a value
    // is given in each case.
    std::optional<double> date() const override {
        if (!record_->kind.video) {
            if (const auto rep = representation()) {
                const auto properties =
                    ImageProperties::propertiesOfData(readPrefix(rep->fd(), kExifWindow));
                if (properties && properties->contains("{Exif}")) {
                    const QRLValue& exif = (*properties)["{Exif}"];
                    if (exif.contains("DateTimeOriginal") && exif["DateTimeOriginal"].is_string()) {
                        if (const auto t =
                                exifDateSeconds(exif["DateTimeOriginal"].get<std::string>()))
                            return t;
                    }
                }
            }
        }
        return seconds(record_->mtime);
    }

    std::shared_ptr<PhotoLibraryRepresentation> defaultRepresentation() const override {
        return representation();
    }

    // A photo is decoded from its bytes and a video from its path, so for a video the
    // representation just shows that the file can be opened. A failure on either way ends in the
    // placeholder for that kind.
    std::optional<Image> thumbnail() const override {
        const auto rep = representation();
        if (!rep) return PhotoLibraryThumbnails::placeholder(record_->kind.video);
        if (record_->kind.video) {
            if (auto frame = PhotoLibraryThumbnails::ofVideoFile(record_->path)) return frame;
            return PhotoLibraryThumbnails::placeholder(true);
        }
        // At most 1 GiB is read: a file of 3 GiB gets a buffer of 1073741824 bytes. After a failed
        // read getBytes returns 0 and the buffer shrinks to nothing, which is why error is not
        // looked at.
        QRLData bytes(static_cast<std::size_t>(std::min<std::uint64_t>(rep->size(), 1ull << 30)));
        std::optional<PlatformError> error;
        bytes.resize(rep->getBytes(bytes.data(), 0, bytes.size(), error));
        if (auto picture = PhotoLibraryThumbnails::ofImageData(bytes)) return picture;
        return PhotoLibraryThumbnails::placeholder(false);
    }

  private:
    // Opens the file once and reuses the descriptor and size from then on; the lock keeps two
    // threads from both opening it. A failure is not remembered, so a missing file is tried again
    // at the next call.
    std::shared_ptr<FolderRepresentation> representation() const {
        std::lock_guard lock(mutex_);
        if (!fd_) {
            const int fd = ::open(record_->path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return nullptr;
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                return nullptr;
            }
            fd_ = std::make_shared<Fd>(fd);
            size_ = static_cast<std::uint64_t>(st.st_size);
        }
        return std::make_shared<FolderRepresentation>(record_, fd_, size_);
    }

    std::shared_ptr<const AssetRecord> record_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<Fd> fd_;  // opened on first need, then shared by representations
    mutable std::uint64_t size_;
};

}  // namespace

// --- The index -----------------------------------------------------------------------------------

// ID → file, per folder, with each folder's modification time. A folder changed so recently that
// a further change could leave its time as it is ("racy") is read again on every refresh.
struct FolderPhotoLibrary::Index {
    // The name is relative to its folder, but the identifier hashes the path from the root, which
    // tells files of the same name in two albums apart.
    struct File {
        std::string name;
        Digest identifier;
        AssetKind kind;
        timespec mtime{};
    };
    // The asset kinds of the extensions met in one walk: the registry is asked once per extension.
    using KindCache = std::unordered_map<std::string, std::optional<AssetKind>>;
    // A folder starts out unread, so the first refresh reads it whatever its time says. After a
    // refused read it has no files, and refusal holds the reason.
    struct Folder {
        std::string relative;  // "" for the root, the album's name otherwise
        bool read = false;
        std::optional<int> refusal;  // errno of a refused read
        timespec mtime{};
        bool racy = true;
        std::vector<File> files;
    };

    // Guards all the data below: looking something up needs it at least shared, refresh needs it
    // exclusively.
    mutable std::shared_mutex mutex;
    bool built = false;
    Folder root;
    std::map<std::string, Folder> albums;  // by name
    // Positions in Folder::files are stored, so an entry holds good only until that folder is read
    // again.
    std::unordered_map<Digest, std::pair<std::string, std::size_t>, DigestHash>
        byIdentifier;  // → folder, file

    static constexpr time_t kRacySeconds = 2;

    // Whole seconds are compared: a folder changed at second 100 is racy when read at 102 and
    // settled at 103. A time in the future counts as racy as well.
    static bool isRacy(const timespec& mtime) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - mtime.tv_sec <= kRacySeconds;
    }

    // Has to run before readFolder, which clears the list that the IDs to erase are taken from.
    // Otherwise IDs of removed files would stay behind and lead to the wrong positions.
    void forget(const Folder& folder) {
        for (const auto& file : folder.files) byIdentifier.erase(file.identifier);
    }
    void remember(const Folder& folder) {
        for (std::size_t i = 0; i < folder.files.size(); ++i)
            byIdentifier[folder.files[i].identifier] = {folder.relative, i};
    }
    Folder* folderNamed(const std::string& relative) {
        if (relative.empty()) return &root;
        const auto found = albums.find(relative);
        return found == albums.end() ? nullptr : &found->second;
    }

    // Reads one folder: its files, and for the root also the names of its subfolders.
    static void readFolder(const std::string& rootPath, const Key& key, Folder& folder,
                           std::vector<std::string>* subfolders, KindCache& kinds) {
        const std::string path =
            folder.relative.empty() ? rootPath : rootPath + "/" + folder.relative;
        folder.files.clear();
        folder.refusal.reset();
        // Set before the open, so a refused folder counts as read too; its refusal is what makes
        // changed ask for another try.
        folder.read = true;
        const int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) {
            folder.refusal = errno;
            folder.mtime = {};
            folder.racy = true;
            return;
        }
        struct stat st {};
        // The time is taken before the listing. A file added while readdir runs then leaves the
        // folder with a later time than the one kept, and the next refresh reads it again; taken
        // afterwards, the time would hide that change.
        if (::fstat(dfd, &st) == 0) folder.mtime = st.st_mtim;
        folder.racy = isRacy(folder.mtime);
        // On success the stream owns dfd and closedir closes it; dfd is closed by hand just when
        // no stream was made.
        DIR* dir = ::fdopendir(dfd);
        if (!dir) {
            folder.refusal = errno;
            ::close(dfd);
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (isHidden(name)) continue;
            struct stat es {};
            // Flag 0 follows symbolic links, so a link to a picture counts as a file and a link to
            // a folder as an album. A dangling link, or an entry removed since it was listed, is
            // passed over.
            if (::fstatat(dfd, entry->d_name, &es, 0) != 0) continue;
            if (S_ISDIR(es.st_mode)) {
                // The pointer is null while an album is read, so folders inside an album are left
                // out and the library stays one level deep.
                if (subfolders) subfolders->emplace_back(name);
                continue;
            }
            if (!S_ISREG(es.st_mode)) continue;
            const auto dot = name.rfind('.');
            if (dot == std::string_view::npos) continue;
            // The key is the extension with its dot, as spelled, so ".jpg" and ".JPG" are two
            // entries. A missing kind is stored as well, which spares the registry a second
            // question about ".txt".
            auto cached = kinds.find(std::string(name.substr(dot)));
            if (cached == kinds.end())
                cached = kinds.emplace(std::string(name.substr(dot)), assetKindOfName(name)).first;
            if (!cached->second) continue;
            // The + makes a new string and += appends to that one, so folder.relative keeps its
            // value: "Trip" and "a.jpg" give "Trip/a.jpg".
            const std::string relative =
                folder.relative.empty() ? std::string(name) : folder.relative + "/" += name;
            folder.files.push_back(
                {std::string(name), sipHash128(key, relative), *cached->second, es.st_mtim});
        }
        ::closedir(dir);
        // Oldest first, with the name deciding between equal times, so the result does not hang on
        // readdir's order. It must be done before remember records the positions.
        std::sort(folder.files.begin(), folder.files.end(), [](const File& a, const File& b) {
            if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec < b.mtime.tv_sec;
            if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec < b.mtime.tv_nsec;
            return a.name < b.name;
        });
    }

    // In doubt the answer is yes, and a failed stat counts as a change so that readFolder records
    // the reason. A change inside an album leaves the root's time alone, which is why refresh asks
    // about each folder separately.
    static bool changed(const std::string& path, const Folder& folder) {
        if (!folder.read || folder.racy || folder.refusal) return true;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return true;
        return !sameTime(st.st_mtim, folder.mtime);
    }

    // Brings the index up to date with the folders. Caller holds the lock exclusively.
    void refresh(const std::string& rootPath, const Key& key) {
        KindCache kinds;
        // Adding, removing or renaming an album changes the root's time, so the set of albums is
        // rebuilt here alone. Albums still listed are moved over with their files and need no new
        // read for that; new ones start unread and are read in the loop further down.
        if (changed(rootPath, root)) {
            forget(root);
            std::vector<std::string> subfolders;
            readFolder(rootPath, key, root, &subfolders, kinds);
            remember(root);
            std::map<std::string, Folder> next;
            for (auto& name : subfolders) {
                auto found = albums.find(name);
                if (found != albums.end()) {
                    next.emplace(name, std::move(found->second));
                    albums.erase(found);
                } else {
                    Folder album;
                    album.relative = name;
                    next.emplace(name, std::move(album));
                }
            }
            // What is left in albums was no longer listed. A root that cannot be read lists
            // nothing, so all albums are dropped then.
            for (const auto& [name, gone] : albums) forget(gone);
            albums = std::move(next);
        }
        for (auto& [name, album] : albums) {
            if (!changed(rootPath + "/" + name, album)) continue;
            forget(album);
            readFolder(rootPath, key, album, nullptr, kinds);
            remember(album);
        }
        built = true;
    }

    // A folder that went away between its listing and its reading is just gone.
    static bool isRefused(const Folder& folder) {
        // For the root this makes a missing folder an empty library and not an error.
        return folder.refusal.has_value() && *folder.refusal != ENOENT;
    }
    bool albumRefused() const {
        return std::any_of(albums.begin(), albums.end(),
                           [](const auto& entry) { return isRefused(entry.second); });
    }
};

// --- The library ---------------------------------------------------------------------------------

FolderPhotoLibrary::FolderPhotoLibrary(std::string root, const Key& key)
    : root_(std::move(root)), key_(key), index_(std::make_unique<Index>()) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// Defined here because destroying index_ needs the full type of Index, which is defined above.
FolderPhotoLibrary::~FolderPhotoLibrary() = default;

std::optional<std::string> FolderPhotoLibrary::defaultFolder() {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    if (!pictures || !*pictures) return std::nullopt;
    return std::string(pictures);
}

std::string FolderPhotoLibrary::defaultKeyPath() {
    return std::string(g_get_user_data_dir()) + "/quorvel/photo-library.key";
}

// Reads the key or, if there is no file, makes one. A file that is there but cannot be read or has
// the wrong size is left untouched, and a random key serves for this run. The key has to stay the
// same between runs because the IDs are hashed with it.
FolderPhotoLibrary::Key FolderPhotoLibrary::loadOrCreateKey(const std::string& path) {
    Key key{};
    bool missing = false;
    std::string why;
    const auto readKey = [&] {
        // With O_NOFOLLOW a symbolic link at the path fails with an error other than ENOENT, so
        // missing stays false and no key is written.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            missing = errno == ENOENT;
            why = errnoText(errno);
            return false;
        }
        Fd owner(fd);
        struct stat st {};
        const auto bytes = readPrefix(fd, key.size());
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 16 ||
            bytes.size() != key.size()) {
            why = "it is not a file of 16 bytes";
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return true;
    };

    Key fresh{};
    std::size_t got = 0;
    while (got < fresh.size()) {
        // getrandom may be interrupted or give fewer bytes than asked for, so the loop goes on
        // until all 16 are filled.
        const ssize_t n = ::getrandom(fresh.data() + got, fresh.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // No kernel randomness: fall back on the library's generator seeded by the device.
            std::random_device device;
            for (auto& b : fresh) b = static_cast<std::uint8_t>(device());
            break;
        }
        got += static_cast<std::size_t>(n);
    }

    if (readKey()) return key;
    if (missing) {
        // Write the key to a temporary file and link it into place: the link fails when another
        // program made the key meanwhile, and then that key is the one.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::string temporary = path + ".XXXXXX";
        const int fd = ::mkstemp(temporary.data());
        if (fd >= 0) {
            Fd owner(fd);
            ::fchmod(fd, 0600);
            // The bytes are flushed before the final name exists, so another program finds either
            // no key or a whole one.
            const bool written =
                ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
                ::fsync(fd) == 0;
            const bool linked =
                written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
            ::unlink(temporary.c_str());
            // The key is read back from the path instead of returning fresh, because another
            // program's key may be the one in place.
            if (linked && readKey()) return key;
        } else {
            why = errnoText(errno);
        }
    }
    QRLLog(
        "quorvel: the photo library's key %@ cannot be used (%@); asset URLs of this run will "
        "not be found in the next",
        path, why);
    return fresh;
}

// The result depends on nothing but key and message, which lets a stored URL be found in a later
// run. Callers must spell the path alike: relative to the root, with no leading slash, and with
// its case kept.
std::array<std::uint8_t, 16> FolderPhotoLibrary::sipHash128(const Key& key,
                                                            std::string_view message) {
    const std::uint64_t k0 = load64(key.data());
    const std::uint64_t k1 = load64(key.data() + 8);
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    s.v1 ^= 0xee;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load64(bytes + i));
    // The last word holds the length modulo 256 in its top byte and the 0 to 7 left-over bytes
    // below. For 11 bytes whole is 8, bytes 8, 9 and 10 are shifted by 0, 8 and 16, and 11 by 56.
    // It is compressed even when no bytes are left over.
    std::uint64_t last = static_cast<std::uint64_t>(message.size() & 0xff) << 56;
    for (std::size_t i = whole; i < message.size(); ++i)
        last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
    s.compress(last);
    s.v2 ^= 0xee;
    const std::uint64_t first = s.finish();
    // The second half comes from the same state, which the first finish has already changed, so
    // the two calls cannot be swapped.
    s.v1 ^= 0xdd;
    const std::uint64_t second = s.finish();
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(first >> (8 * i));
        out[8 + i] = static_cast<std::uint8_t>(second >> (8 * i));
    }
    return out;
}

std::string FolderPhotoLibrary::assetIdentifier(const Key& key, std::string_view relativePath) {
    return identifierText(sipHash128(key, relativePath));
}

std::string FolderPhotoLibrary::assetURL(const Key& key, std::string_view relativePath) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is used. In
    // "Trip/a.jpg" the name starts at 5 and the extension is JPG.
    const std::string extension = extensionOf(relativePath.substr(relativePath.rfind('/') + 1));
    return std::string(kURLPrefix) + extension + "?id=" + assetIdentifier(key, relativePath) +
           "&ext=" + extension;
}

// Accepts just the form that assetURL writes: the prefix, an extension such as JPG, "?id=", 36
// characters and "&ext=JPG". An empty extension or lower-case letters are refused.
std::optional<FolderPhotoLibrary::ParsedURL> FolderPhotoLibrary::parseAssetURL(
    std::string_view url) {
    const std::string_view prefix = kURLPrefix;
    if (!url.starts_with(prefix)) return std::nullopt;
    url.remove_prefix(prefix.size());
    const auto query = url.find("?id=");
    if (query == std::string_view::npos || query == 0) return std::nullopt;
    const std::string_view extension = url.substr(0, query);
    if (!std::all_of(extension.begin(), extension.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
        return std::nullopt;
    url.remove_prefix(query + 4);
    constexpr std::size_t kIdentifierLength = 36;
    if (url.size() < kIdentifierLength) return std::nullopt;
    const std::string_view identifier = url.substr(0, kIdentifierLength);
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        const char c = identifier[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    }
    url.remove_prefix(kIdentifierLength);
    // The rest must equal the text, not merely begin with it, so a further parameter or a second
    // extension that differs from the first is refused.
    if (url != std::string("&ext=") + std::string(extension)) return std::nullopt;
    return ParsedURL{std::string(identifier), std::string(extension)};
}

// A missing folder counts as authorised, since save creates it. The folder is really opened
// because stat can succeed on one that may not be listed.
int FolderPhotoLibrary::authorizationStatus() const {
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) return errno == ENOENT ? Authorized : Denied;
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Denied;
    ::close(fd);
    return Authorized;
}

// Asks the index first and reads folders only when that does not settle the matter. Asset files
// are opened after the lock is released. A result with neither asset nor error means that the URL
// is malformed or that nothing was found for it.
FolderPhotoLibrary::LookupResult FolderPhotoLibrary::lookUp(const std::string& url) const {
    const auto parsed = parseAssetURL(url);
    if (!parsed) return {};
    const auto digest = digestOfIdentifier(parsed->identifier);
    if (!digest) return {};
    Index& index = *index_;

    // Finds the ID in the index as it stands: the file's record, or why there is none.
    struct Hit {
        std::shared_ptr<AssetRecord> record;
        std::optional<PlatformError> error;
        bool albumRefused = false;
    };
    // The caller must hold index.mutex, shared or exclusive. The record is a copy of what the
    // index knows, so it stays good once the lock is gone.
    const auto find = [&]() -> Hit {
        if (Index::isRefused(index.root)) return {nullptr, accessError(root_, *index.root.refusal)};
        Hit hit;
        hit.albumRefused = index.albumRefused();
        const auto found = index.byIdentifier.find(*digest);
        if (found == index.byIdentifier.end()) return hit;
        const auto& [folderName, position] = found->second;
        const Index::Folder* folder = index.folderNamed(folderName);
        if (!folder || position >= folder->files.size()) return hit;
        const Index::File& file = folder->files[position];
        if (extensionOf(file.name) != parsed->extension) return hit;
        auto record = std::make_shared<AssetRecord>();
        record->path =
            root_ + "/" + (folderName.empty() ? file.name : folderName + "/" + file.name);
        record->filename = file.name;
        record->kind = file.kind;
        record->url = url;
        hit.record = std::move(record);
        return hit;
    };
    // Opens the file of a record: the asset, or none when the file went away meanwhile.
    const auto open =
        [&](const std::shared_ptr<AssetRecord>& record,
            std::optional<PlatformError>& error) -> std::shared_ptr<PhotoLibraryAsset> {
        const int fd = ::open(record->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A refusal alone is reported as an error. Null without an error tells lookUp that the
            // file is gone, and the search goes on.
            if (errno == EACCES || errno == EPERM) {
                const std::string folder = std::filesystem::path(record->path).parent_path();
                error = accessError(folder, errno);
            }
            return nullptr;
        }
        auto owner = std::make_shared<Fd>(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        // Taken from the open file, because writing into a file leaves its folder's time alone and
        // the index may still hold an older value.
        record->mtime = st.st_mtim;
        return std::make_shared<FolderAsset>(record, std::move(owner),
                                             static_cast<std::uint64_t>(st.st_size));
    };

    Hit hit;
    bool builtBefore = false;
    {
        std::shared_lock lock(index.mutex);
        builtBefore = index.built;
        if (builtBefore) hit = find();
    }
    if (hit.record) {
        LookupResult result;
        result.asset = open(hit.record, result.error);
        if (result.asset || result.error) return result;
    }

    // A miss, a file gone since the index was made, or a refused folder: read the folders that
    // changed (refused ones are tried again) and look again. When the index was not made yet,
    // another thread may have made it meanwhile; its answer stands unless it misses too, so one
    // walk serves every thread that asked at once.
    {
        std::unique_lock lock(index.mutex);
        bool refreshed = false;
        if (!index.built || builtBefore) {
            index.refresh(root_, key_);
            refreshed = true;
        }
        hit = find();
        if (!refreshed && !hit.record && !hit.error) {
            index.refresh(root_, key_);
            hit = find();
        }
    }
    if (hit.error) return {nullptr, hit.error};
    if (hit.record) {
        LookupResult result;
        result.asset = open(hit.record, result.error);
        if (result.asset || result.error) return result;
    }
    // The ID may belong to a file in an album that could not be read, so that refusal is reported
    // instead of plain absence. The lock was released in between; if no album is refused any more,
    // the empty result below stands.
    if (hit.albumRefused) {
        std::shared_lock lock(index.mutex);
        for (const auto& [name, album] : index.albums) {
            if (Index::isRefused(album))
                return {nullptr, accessError(root_ + "/" + name, *album.refusal)};
        }
    }
    return {};
}

// Refreshes and copies under one exclusive lock, so the groups show a single state of the index
// and later refreshes do not alter them. types is a set of bits; the saved photos come first and
// the albums follow by name.
FolderPhotoLibrary::GroupsResult FolderPhotoLibrary::groups(std::uint32_t types) const {
    Index& index = *index_;
    std::unique_lock lock(index.mutex);
    index.refresh(root_, key_);
    if (Index::isRefused(index.root)) return {{}, accessError(root_, *index.root.refusal)};

    const auto groupOf = [&](const Index::Folder& folder, std::string name, std::uint32_t type) {
        std::vector<std::shared_ptr<PhotoLibraryAsset>> assets;
        assets.reserve(folder.files.size());
        const std::string base = folder.relative.empty() ? root_ : root_ + "/" + folder.relative;
        for (const auto& file : folder.files) {
            auto record = std::make_shared<AssetRecord>();
            record->path = base + "/" + file.name;
            record->filename = file.name;
            record->kind = file.kind;
            record->mtime = file.mtime;
            const std::string extension = extensionOf(file.name);
            // Gives the same text as assetURL but uses the stored digest, which saves hashing the
            // path again. The two must stay alike, or parseAssetURL would refuse what an
            // enumeration hands out.
            record->url = std::string(kURLPrefix) + extension +
                          "?id=" + identifierText(file.identifier) + "&ext=" + extension;
            // No descriptor is passed, so listing thousands of files opens none of them; the size
            // of 0 is replaced when representation opens the file.
            assets.push_back(std::make_shared<FolderAsset>(std::move(record), nullptr, 0));
        }
        return std::make_shared<PhotoLibraryGroupSnapshot>(std::move(name), type,
                                                           std::move(assets));
    };

    GroupsResult result;
    if (types & kALAssetsGroupSavedPhotos)
        result.groups.push_back(groupOf(index.root, kSavedPhotosName, kALAssetsGroupSavedPhotos));
    if (types & kALAssetsGroupAlbum) {
        for (const auto& [name, album] : index.albums)
            result.groups.push_back(groupOf(album, name, kALAssetsGroupAlbum));
    }
    return result;
}

// Writes to a hidden temporary file in the root and then moves it to a free name, so a listing
// never shows half a picture and the move stays within one folder. The index is not told: the new
// entry changes the root's time, and the next refresh finds it.
FolderPhotoLibrary::WriteResult FolderPhotoLibrary::save(const QRLData& bytes,
                                                         const char* extension) const {
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    std::string temporary = root_ + "/.quorvel-save-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        // Lack of permission or a read-only file system is reported as denied access, with its
        // recovery suggestion; other causes count as a failed write.
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            auto error = accessError(root_, errno);
            return {std::nullopt, error};
        }
        return {std::nullopt, writeError(kALAssetsLibraryWriteFailedError,
                                         QRLFormat("The photo library cannot save into '%@': %@.",
                                                   root_, errnoText(errno)))};
    }
    Fd owner(fd);
    // The error number comes in as an argument because unlink may overwrite errno before the
    // message is made.
    const auto fail = [&](int error) -> WriteResult {
        ::unlink(temporary.c_str());
        return {std::nullopt, writeError(kALAssetsLibraryWriteFailedError,
                                         QRLFormat("The photo library cannot save into '%@': %@.",
                                                   root_, errnoText(error)))};
    };
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so ENOSPC is reported for it; without this case
        // the loop would not end.
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "IMG_%Y%m%d_%H%M%S", &local);
    // The first try has no number: IMG_20240102_030405.jpg, then IMG_20240102_030405_2.jpg for
    // another one saved in that second. Checking and moving are one step, so two programs cannot
    // take the same name.
    for (int n = 1; n < 100000; ++n) {
        const std::string name =
            std::string(stamp) + (n > 1 ? "_" + std::to_string(n) : "") + "." + extension;
        const std::string target = root_ + "/" + name;
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            // The new name is part of the folder's own data, so the folder is flushed too. If it
            // cannot be opened, the save still counts as done.
            const int dfd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                ::fsync(dfd);
                ::close(dfd);
            }
            // The file lies in the root, so its name is its whole relative path, and the URL
            // carries the ID that readFolder will compute for it.
            return {assetURL(key_, name), std::nullopt};
        }
        if (errno == EEXIST) continue;
        if (errno == EINVAL) {
            // A file system without the no-replace move: a hard link never replaces either.
            if (::link(temporary.c_str(), target.c_str()) == 0) {
                ::unlink(temporary.c_str());
                return {assetURL(key_, name), std::nullopt};
            }
            if (errno == EEXIST) continue;
        }
        return fail(errno);
    }
    return fail(EEXIST);
}

void FolderPhotoLibrary::assetDataForURL(const std::string& url, AssetDataCompletion completion) {
    readWholeAssetForURL(url, std::move(completion));
}

void FolderPhotoLibrary::assetForURL(const std::string& url, AssetCompletion completion) {
    // The block holds the library through self until the completion has returned. lookUp has
    // released its locks by then, so the completion may call the library again.
    GlobalQueue::shared().async(
        [self = shared_from_this(), url, completion = std::move(completion)] {
            auto result = self->lookUp(url);
            completion(std::move(result.asset), std::move(result.error));
        });
}

void FolderPhotoLibrary::enumerateGroupsWithTypes(std::uint32_t types,
                                                  GroupsCompletion completion) {
    GlobalQueue::shared().async(
        [self = shared_from_this(), types, completion = std::move(completion)] {
            auto result = self->groups(types);
            completion(std::move(result.groups), std::move(result.error));
        });
}

namespace {

// Local time in the layout that exifDateSeconds reads, so a photo saved now later gives the time
// of saving as its date.
std::string exifDateNow() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

bool isPng(const QRLData& data) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size is compared first, because std::equal would otherwise read past the end of shorter
    // data.
    return data.size() >= sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), data.begin());
}

}  // namespace

// If encoding or adding the date gives nothing, jpeg is empty and the completion gets an encoding
// error before any file is written. The orientation goes into the encoder as an EXIF value, next
// to the bitmap.
void FolderPhotoLibrary::writeImageToSavedPhotosAlbum(const Image& image, int orientation,
                                                      WriteCompletion completion) {
    GlobalQueue::shared().async([self = shared_from_this(), image, orientation,
                                 completion = std::move(completion)] {
        auto jpeg = JpegCodec::encode(image.bitmap(), 90, Image::exifFromOrientation(orientation));
        if (jpeg) {
            jpeg = ImageProperties::jpegDataByAddingProperties(
                *jpeg, QRLValue{{"{Exif}", {{"DateTimeOriginal", exifDateNow()}}}});
        }
        if (!jpeg) {
            return completion(std::nullopt,
                              writeError(kALAssetsLibraryWriteDataEncodingError,
                                         "The photo could not be encoded as a JPEG."));
        }
        auto result = self->save(*jpeg, "jpg");
        completion(std::move(result.assetURL), std::move(result.error));
    });
}

// The leading bytes decide the file's extension, and a null extension means refusal. The data is
// saved as it came unless a JPEG arrives with a non-empty metadata object, in which case the
// merged copy takes its place.
void FolderPhotoLibrary::writeImageDataToSavedPhotosAlbum(QRLData data, QRLValue metadata,
                                                          WriteCompletion completion) {
    GlobalQueue::shared().async([self = shared_from_this(), data = std::move(data),
                                 metadata = std::move(metadata),
                                 completion = std::move(completion)]() mutable {
        const char* extension = nullptr;
        if (JpegCodec::hasSignature(data)) {
            extension = "jpg";
            if (metadata.is_object() && !metadata.empty()) {
                auto merged = ImageProperties::jpegDataByAddingProperties(data, metadata);
                if (merged) {
                    data = std::move(*merged);
                } else {
                    // Properties that cannot be added stop the save, so the caller gets an error
                    // and not a picture that lacks them.
                    extension = nullptr;
                }
            }
        } else if (isPng(data)) {
            extension = "png";
        }
        if (!extension) {
            return completion(std::nullopt,
                              writeError(kALAssetsLibraryWriteDataEncodingError,
                                         "The data is neither a JPEG nor a PNG picture."));
        }
        auto result = self->save(data, extension);
        completion(std::move(result.assetURL), std::move(result.error));
    });
}

}  // namespace Platform
