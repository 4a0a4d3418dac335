#pragma once
// The user's photo library as a process-wide service: albums of photos and videos, each asset
// named by an "assets-library://" URL. Which library is installed is the program's choice (a
// folder of the user's, a scripted double in tests); with none installed there is no library and
// every lookup finds nothing.
//
// The library, its albums, assets and representations are the phone's photo-library objects
// in plain C++:
//  - PhotoLibrary: look an asset up by URL, enumerate the albums, save a photo to the saved
//    photos album, say whether the application may read the library;
//  - PhotoLibraryGroup: one album, its name, type and assets (newest last);
//  - PhotoLibraryAsset: one photo or video, its URL, URL map, date and default representation;
//  - PhotoLibraryRepresentation: the asset's file, its size, name, type and byte ranges.
//
// Threads: every call may be made from any thread. Answers arrive later on the global queue,
// never inside the call. Assets, albums and representations are immutable once made and may be
// used from any thread; a representation's byte reads are independent of each other.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

/// The error domain of the library's failures, and its codes.
inline constexpr const char* kALAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
inline constexpr long kALAssetsLibraryUnknownError = -1;
inline constexpr long kALAssetsLibraryWriteFailedError = -3300;
inline constexpr long kALAssetsLibraryWriteDataEncodingError = -3302;
inline constexpr long kALAssetsLibraryAccessUserDeniedError = -3311;

/// The asset types ("ALAssetPropertyType").
inline constexpr const char* kALAssetTypePhoto = "ALAssetTypePhoto";
inline constexpr const char* kALAssetTypeVideo = "ALAssetTypeVideo";

/// Album types; the values combine as a mask in enumerateGroupsWithTypes.
inline constexpr std::uint32_t kALAssetsGroupAlbum = 2;
inline constexpr std::uint32_t kALAssetsGroupSavedPhotos = 16;
inline constexpr std::uint32_t kALAssetsGroupAll = 0xFFFFFFFF;

/// The side of a thumbnail, in pixels.
inline constexpr int kPhotoLibraryThumbnailSide = 150;

/// The whole content of one asset with the MIME type its representation has.
struct PhotoLibraryAssetData {
    std::vector<std::uint8_t> bytes;
    std::string mimeType;
};

/// An asset's file: what it is and its bytes.
class PhotoLibraryRepresentation {
  public:
    virtual ~PhotoLibraryRepresentation() = default;

    /// The asset's URL.
    virtual std::string url() const = 0;
    /// The size of the file in bytes.
    virtual std::uint64_t size() const = 0;
    /// The file's name, extension included ("IMG_0001.JPG").
    virtual std::string filename() const = 0;
    /// The type identifier of the file's extension in the type registry (for this platform the
    /// MIME type, "image/jpeg"); absent when the registry does not know it.
    virtual std::optional<std::string> UTI() const = 0;
    /// The platform orientation (Image::Orientation, 0–7) the picture is meant to be shown in.
    virtual int orientation() const = 0;
    /// Copies up to `length` bytes from `offset` into `buffer` and answers how many it copied
    /// (fewer when the file ends first, 0 past its end). A failed read answers 0 and sets `error`.
    virtual std::size_t getBytes(std::uint8_t* buffer, std::uint64_t offset, std::size_t length,
                                 std::optional<PlatformError>& error) const = 0;
};

/// One photo or video of the library.
class PhotoLibraryAsset {
  public:
    virtual ~PhotoLibraryAsset() = default;

    /// kALAssetTypePhoto or kALAssetTypeVideo.
    virtual std::string type() const = 0;
    /// The asset's URL, as every lookup names it.
    virtual std::string url() const = 0;
    /// The URL map: {type identifier → URL} (one entry: the default representation's).
    virtual QRLValue URLs() const = 0;
    /// When the picture was taken (seconds since 1970-01-01 UTC): the photo's own record when it
    /// has one, else the file's modification time; absent when neither is known.
    virtual std::optional<double> date() const = 0;
    /// The asset's file; null when it can no longer be opened.
    virtual std::shared_ptr<PhotoLibraryRepresentation> defaultRepresentation() const = 0;
    /// A square thumbnail, upright, kPhotoLibraryThumbnailSide pixels a side: the picture's
    /// centre for a photo, the first frame for a video, a drawn placeholder when neither can be
    /// had. Slow (it reads the file): call it through PhotoLibraryThumbnailLoader.
    virtual std::optional<Image> thumbnail() const = 0;
};

/// One album.
class PhotoLibraryGroup {
  public:
    virtual ~PhotoLibraryGroup() = default;

    /// The album's name ("ALAssetsGroupPropertyName").
    virtual std::string name() const = 0;
    /// kALAssetsGroupSavedPhotos or kALAssetsGroupAlbum ("ALAssetsGroupPropertyType").
    virtual std::uint32_t type() const = 0;
    /// The album's assets, oldest first, as they were when the album was enumerated.
    virtual const std::vector<std::shared_ptr<PhotoLibraryAsset>>& assets() const = 0;

    /// The number of photos (videos not counted), the count under the all-photos filter.
    std::size_t numberOfPhotos() const;
    /// The album's poster asset: its newest photo; null for an album without photos.
    std::shared_ptr<PhotoLibraryAsset> posterAsset() const;
    /// The poster asset's thumbnail, or the placeholder of a picture for an album without photos.
    /// Slow like every thumbnail: call it off the main thread.
    Image posterImage() const;
};

/// An album as an enumeration hands it out: its name, type and assets as they were then.
class PhotoLibraryGroupSnapshot : public PhotoLibraryGroup {
  public:
    PhotoLibraryGroupSnapshot(std::string name, std::uint32_t type,
                              std::vector<std::shared_ptr<PhotoLibraryAsset>> assets)
        : name_(std::move(name)), type_(type), assets_(std::move(assets)) {}
    std::string name() const override { return name_; }
    std::uint32_t type() const override { return type_; }
    const std::vector<std::shared_ptr<PhotoLibraryAsset>>& assets() const override {
        return assets_;
    }

  private:
    std::string name_;
    std::uint32_t type_;
    std::vector<std::shared_ptr<PhotoLibraryAsset>> assets_;
};

class PhotoLibrary {
  public:
    virtual ~PhotoLibrary() = default;

    /// The slot of the process's library (no default: empty means no library).
    static ServiceSlot<PhotoLibrary>& slot();
    /// The installed library, or null.
    static std::shared_ptr<PhotoLibrary> shared() { return slot().get(); }

    /// The application's access to the library, with the platform's values.
    enum AuthorizationStatus : int {
        NotDetermined = 0,
        Restricted = 1,  // there is no library
        Denied = 2,      // the library's folder cannot be read
        Authorized = 3,
    };
    /// The status with the installed library (Restricted with none).
    static int authorizationStatusOfShared();
    virtual int authorizationStatus() const = 0;

    /// The outcome of looking up an asset by URL: its bytes and type when found; neither when the
    /// URL names no asset; an error when the library could not be read (access refused, I/O).
    using AssetDataCompletion = std::function<void(std::optional<PhotoLibraryAssetData> found,
                                                   std::optional<PlatformError> error)>;

    /// Looks up the asset `url` names and reads it whole.
    virtual void assetDataForURL(const std::string& url, AssetDataCompletion completion) = 0;

    /// The asset `url` names (null when none does), or the error that kept the library from
    /// answering.
    using AssetCompletion = std::function<void(std::shared_ptr<PhotoLibraryAsset> asset,
                                               std::optional<PlatformError> error)>;
    virtual void assetForURL(const std::string& url, AssetCompletion completion) = 0;

    /// The albums whose type is in the mask `types`, the saved photos album first, the others
    /// by name; or the error that kept the library from answering.
    using GroupsCompletion =
        std::function<void(std::vector<std::shared_ptr<PhotoLibraryGroup>> groups,
                           std::optional<PlatformError> error)>;
    virtual void enumerateGroupsWithTypes(std::uint32_t types, GroupsCompletion completion) = 0;

    /// The URL of the saved asset, or why it could not be saved.
    using WriteCompletion = std::function<void(std::optional<std::string> assetURL,
                                               std::optional<PlatformError> error)>;
    /// Saves `image` as a JPEG (quality 0.9) to the saved photos album, recording `orientation`
    /// (Image::Orientation) and the time of saving in its EXIF data.
    virtual void writeImageToSavedPhotosAlbum(const Image& image, int orientation,
                                              WriteCompletion completion) = 0;
    /// Saves encoded bytes to the saved photos album: a JPEG with `metadata` (an
    /// image-properties dictionary, see ImageProperties) merged into its EXIF data, a PNG as it
    /// is; other bytes fail with kALAssetsLibraryWriteDataEncodingError.
    virtual void writeImageDataToSavedPhotosAlbum(QRLData data, QRLValue metadata,
                                                  WriteCompletion completion) = 0;

  protected:
    /// assetDataForURL through assetForURL: the whole default representation, typed by the
    /// registry's MIME type of its identifier ("application/octet-stream" without one). Runs the
    /// completion on the thread assetForURL answers on.
    void readWholeAssetForURL(const std::string& url, AssetDataCompletion completion);
};

/// The one producer of thumbnails for every grid that shows the library (the camera's and the
/// picker's): thumbnails are made on the global queue, kept in a bounded cache, and delivered to
/// the cell that asked unless the cell was given another asset meanwhile.
///
/// Threads: any. Completions run on the global queue (or inside the call for a cached one).
class PhotoLibraryThumbnailLoader {
  public:
    using Completion = std::function<void(const Image& thumbnail)>;

    /// The process's loader, shared by the grids.
    static PhotoLibraryThumbnailLoader& shared();

    explicit PhotoLibraryThumbnailLoader(std::size_t capacity = 512);

    /// Asks for the thumbnail of `asset` for the cell `cell` (any number a grid chooses). A later
    /// request for the same cell makes this one stale: its thumbnail is cached but not delivered.
    void requestThumbnail(std::uint64_t cell, const std::shared_ptr<PhotoLibraryAsset>& asset,
                          Completion completion);
    /// Forgets the cell's request (the cell went away).
    void cancel(std::uint64_t cell);

    std::size_t cachedCount() const;

  private:
    struct State;
    std::shared_ptr<State> state_;  // owned; shared with the tasks in flight
};

}  // namespace Platform
