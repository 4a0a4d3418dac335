#pragma once
// The photo library of a Linux machine: a folder of pictures (the user's Pictures folder unless
// the user names another). The folder itself is the saved photos album "Camera Roll"; each
// immediate, non-hidden subfolder is an album named after it. Nothing deeper is read, so links
// between folders cannot make a loop. An album's assets are its non-hidden regular files whose
// extension the type registry maps to a JPEG, PNG or video type, oldest first (modification
// time, then name).
//
// An asset's URL is "assets-library://asset/asset.EXT?id=ID&ext=EXT": EXT the file's extension
// in capitals, ID a keyed hash (SipHash-2-4, 128 bits) of the file's path inside the folder,
// written as 32 capital hex digits grouped 8-4-4-4-12. The ID stays the same across runs and
// when the whole folder moves, tells nobody who sees the URL the file's name, and cannot be
// guessed from likely names: only a page that was handed the URL can read the photo. A renamed
// file is a new asset. The key is the library's own state, kept in a file of the user's
// (photo-library.key in the user's data folder, readable by the user alone).
//
// The first lookup reads the folders once (one readdir and one stat per entry, no file opened)
// into an index of ID → file; a lookup that finds its ID opens that one file. A miss, and each
// enumeration, first re-reads the folders whose modification time changed, so files another
// program adds or removes are seen and the index never changes an answer.
//
// Saving writes "IMG_YYYYMMDD_HHMMSS.jpg" (or .png; "_2", "_3", … on a clash) into the folder
// through a hidden temporary file that is synced and moved in without replacing anything: no
// existing photo is overwritten and no partial file is ever visible. This is the one place the
// program writes outside the application's sandbox, as the platform's photo library does.
//
// Threads: any; answers arrive on the global queue. One walk serves every thread that asks;
// lookups share the index for reading.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/PhotoLibrary.h"

namespace Platform {

class FolderPhotoLibrary : public PhotoLibrary,
                           public std::enable_shared_from_this<FolderPhotoLibrary> {
  public:
    using Key = std::array<std::uint8_t, 16>;

    static constexpr const char* kSavedPhotosName = "Camera Roll";
    static constexpr const char* kRecoverySuggestion =
        "Make the folder readable, or choose another with --photo-library.";

    /// A library of the folder `root` (which need not exist yet: then it is empty until the
    /// first save makes it) whose IDs are made with `key`.
    FolderPhotoLibrary(std::string root, const Key& key);
    ~FolderPhotoLibrary() override;

    /// The user's Pictures folder as GLib names it; absent when there is none.
    static std::optional<std::string> defaultFolder();
    /// "$XDG_DATA_HOME/quorvel/photo-library.key".
    static std::string defaultKeyPath();
    /// The key kept at `path`, made there (readable by the user alone, created exclusively, so
    /// two programs starting at once agree) when there is none. When the file cannot be read or
    /// made, a random key for this run, with a log line saying so.
    static Key loadOrCreateKey(const std::string& path);

    /// The ID of the file at `relativePath` inside the folder under `key`.
    static std::string assetIdentifier(const Key& key, std::string_view relativePath);
    /// SipHash-2-4 with 128-bit output.
    static std::array<std::uint8_t, 16> sipHash128(const Key& key, std::string_view message);
    /// The ID and EXT of a URL of the form above; absent for any other text.
    struct ParsedURL {
        std::string identifier;
        std::string extension;  // as written (capitals)
    };
    static std::optional<ParsedURL> parseAssetURL(std::string_view url);
    /// The URL of the file at `relativePath` (whose extension is `extension`).
    static std::string assetURL(const Key& key, std::string_view relativePath);

    const std::string& root() const { return root_; }

    int authorizationStatus() const override;
    void assetDataForURL(const std::string& url, AssetDataCompletion completion) override;
    void assetForURL(const std::string& url, AssetCompletion completion) override;
    void enumerateGroupsWithTypes(std::uint32_t types, GroupsCompletion completion) override;
    void writeImageToSavedPhotosAlbum(const Image& image, int orientation,
                                      WriteCompletion completion) override;
    void writeImageDataToSavedPhotosAlbum(QRLData data, QRLValue metadata,
                                          WriteCompletion completion) override;

    /// The synchronous forms behind the calls above, on the caller's thread (the command line's
    /// listing and the benchmarks use them).
    struct LookupResult {
        std::shared_ptr<PhotoLibraryAsset> asset;
        std::optional<PlatformError> error;
    };
    LookupResult lookUp(const std::string& url) const;
    struct GroupsResult {
        std::vector<std::shared_ptr<PhotoLibraryGroup>> groups;
        std::optional<PlatformError> error;
    };
    GroupsResult groups(std::uint32_t types) const;
    struct WriteResult {
        std::optional<std::string> assetURL;
        std::optional<PlatformError> error;
    };
    WriteResult save(const QRLData& bytes, const char* extension) const;

  private:
    struct Index;

    std::string root_;
    Key key_;
    std::unique_ptr<Index> index_;  // owned; guarded by its own lock
};

}  // namespace Platform
