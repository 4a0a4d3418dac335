#pragma once
// A test double of the photo library, for the file system, the camera, the picker and the
// capture tests. A test adds albums and assets held in memory, scripts what the library answers
// (an error for every call, a delay before answers), and reads back what was saved. Like every
// library it answers on the global queue, never inside the call; a scripted delay holds each
// answer that long first.
//
// Saving adds the asset to the saved photos album (made on first use, or added by the test) and
// records the save: a photo saved with writeImageToSavedPhotosAlbum is kept as its JPEG bytes at
// quality 0.9, so a test can decode what would have been stored.
//
// Threads: any; the double guards its state with one lock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/PhotoLibrary.h"

namespace Platform::Testing {

class ScriptedPhotoLibrary : public PhotoLibrary,
                             public std::enable_shared_from_this<ScriptedPhotoLibrary> {
  public:
    /// One asset as a test describes it.
    struct AssetSpec {
        std::string filename;  // "IMG_0001.JPG"; its extension gives the URL's EXT and the type
        QRLData bytes;
        bool video = false;
        std::optional<double> date{};  // seconds since 1970
        int orientation = Image::Up;
        std::optional<std::string> identifier{};  // the URL's ID; made up when absent
    };
    /// One save as the library received it.
    struct Save {
        std::string assetURL;
        QRLData bytes;      // what was stored
        QRLValue metadata;  // the metadata given (null for writeImageToSavedPhotosAlbum)
        int orientation = Image::Up;
    };

    /// Adds an album (the saved photos album when `type` is kALAssetsGroupSavedPhotos, which
    /// always comes first in enumerations) and answers its name. An album of that name already
    /// there keeps its assets and takes the type.
    std::string addAlbum(std::string name, std::uint32_t type = kALAssetsGroupAlbum);
    /// Adds an asset at the end of the album `album` (made as an album of type 2 when missing)
    /// and answers its URL.
    std::string addAsset(const std::string& album, AssetSpec spec);
    /// Removes the asset of `url` from every album.
    void removeAsset(const std::string& url);

    /// Every later answer is this error instead (none: answer normally again).
    void failWith(std::optional<PlatformError> error);
    /// An access error as the folder library gives it, for the folder `folder`.
    static PlatformError accessDenied(const std::string& folder);
    void setAuthorizationStatus(int status);
    /// Answers wait this long on the global queue first.
    void setDelay(std::chrono::milliseconds delay);

    std::vector<Save> saves() const;
    /// The number of calls the library received (lookups, enumerations and saves).
    std::size_t callCount() const;

    int authorizationStatus() const override;
    void assetDataForURL(const std::string& url, AssetDataCompletion completion) override;
    void assetForURL(const std::string& url, AssetCompletion completion) override;
    void enumerateGroupsWithTypes(std::uint32_t types, GroupsCompletion completion) override;
    void writeImageToSavedPhotosAlbum(const Image& image, int orientation,
                                      WriteCompletion completion) override;
    void writeImageDataToSavedPhotosAlbum(QRLData data, QRLValue metadata,
                                          WriteCompletion completion) override;

  private:
    struct Album {
        std::string name;
        std::uint32_t type;
        std::vector<std::shared_ptr<PhotoLibraryAsset>> assets;
    };

    void answerLater(std::function<void()> answer);
    std::string savedPhotosAlbumName();  // caller holds the lock
    std::string addAssetLocked(const std::string& album, AssetSpec spec);

    mutable std::mutex mutex_;
    std::vector<Album> albums_;
    std::optional<PlatformError> error_;
    int status_ = Authorized;
    std::chrono::milliseconds delay_{0};
    std::vector<Save> saves_;
    std::size_t calls_ = 0;
    std::uint64_t nextIdentifier_ = 1;
};

}  // namespace Platform::Testing
