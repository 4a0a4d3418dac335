/*
 * Keeps albums of in-memory assets and answers lookups, enumerations and saves from them. A call
 * works out its result under the lock, releases it, and passes result and completion to
 * answerLater, which posts them to the global queue. Completions therefore run without the lock
 * and may call the library again, and a later change to the scripted error does not alter an
 * answer already queued. Saves prepare their bytes before locking, then add the asset and record
 * the save in one locked step, so a reader never sees one without the other.
 */
#include "Platform/Testing/ScriptedPhotoLibrary.h"

#include <algorithm>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/JpegCodec.h"
#include "Platform/Foundation/MimeTypes.h"
#include "Platform/Foundation/PhotoLibraryThumbnails.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/TextHelpers.h"

namespace Platform::Testing {

namespace {

// Serves an asset's bytes and details from its spec. Nothing changes after construction, so
// answers on several threads can share one without a lock.
class MemoryRepresentation : public PhotoLibraryRepresentation {
  public:
    MemoryRepresentation(std::string url, ScriptedPhotoLibrary::AssetSpec spec)
        : url_(std::move(url)), spec_(std::move(spec)) {}
    std::string url() const override { return url_; }
    std::uint64_t size() const override { return spec_.bytes.size(); }
    std::string filename() const override { return spec_.filename; }
    std::optional<std::string> UTI() const override {
        // The last dot decides: "a.b.JPG" asks for "JPG". A name without a dot has no type
        // identifier.
        const auto dot = spec_.filename.rfind('.');
        if (dot == std::string::npos) return std::nullopt;
        return MimeTypes::shared()->preferredIdentifierForExtension(spec_.filename.substr(dot + 1));
    }
    int orientation() const override { return spec_.orientation; }
    std::size_t getBytes(std::uint8_t* buffer, std::uint64_t offset, std::size_t length,
                         std::optional<PlatformError>&) const override {
        // This check also keeps the unsigned subtraction below from wrapping round.
        if (offset >= spec_.bytes.size()) return 0;
        // The count is cut to what is left: with 10 bytes, offset 8 and length 4, 2 bytes are
        // copied. The error argument is never set.
        const std::size_t n = std::min<std::uint64_t>(length, spec_.bytes.size() - offset);
        std::copy_n(spec_.bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
        return n;
    }
    const ScriptedPhotoLibrary::AssetSpec& spec() const { return spec_; }

  private:
    std::string url_;
    ScriptedPhotoLibrary::AssetSpec spec_;
};

// Wraps a single representation, which defaultRepresentation shares with its callers rather than
// copying the bytes.
class MemoryAsset : public PhotoLibraryAsset {
  public:
    MemoryAsset(std::string url, ScriptedPhotoLibrary::AssetSpec spec)
        : representation_(std::make_shared<MemoryRepresentation>(std::move(url), std::move(spec))) {
    }
    std::string type() const override {
        return representation_->spec().video ? kALAssetTypeVideo : kALAssetTypePhoto;
    }
    std::string url() const override { return representation_->url(); }
    QRLValue URLs() const override {
        // The URL is paired with its type identifier, or with "public.data" when the filename
        // gives none.
        return QRLValue{{representation_->UTI().value_or("public.data"), url()}};
    }
    std::optional<double> date() const override { return representation_->spec().date; }
    std::shared_ptr<PhotoLibraryRepresentation> defaultRepresentation() const override {
        return representation_;
    }
    std::optional<Image> thumbnail() const override {
        // Video bytes are never decoded. A photo whose bytes give no thumbnail falls through to
        // the placeholder, so a test may use bytes that are no real picture.
        if (!representation_->spec().video) {
            if (auto picture = PhotoLibraryThumbnails::ofImageData(representation_->spec().bytes))
                return picture;
        }
        return PhotoLibraryThumbnails::placeholder(representation_->spec().video);
    }

  private:
    std::shared_ptr<MemoryRepresentation> representation_;
};

}  // namespace

std::string ScriptedPhotoLibrary::addAlbum(std::string name, std::uint32_t type) {
    std::lock_guard lock(mutex_);
    // The name is copied, not moved, because the search and the return value still need it.
    Album album{name, type, {}};
    // An album already there (made by addAsset) takes the type and keeps its assets.
    if (const auto found = std::find_if(albums_.begin(), albums_.end(),
                                        [&](const Album& a) { return a.name == name; });
        found != albums_.end()) {
        // The assets must be moved out before the erase destroys the old album. The album then
        // takes a new place: with A and B present, adding A again as an ordinary album gives B, A.
        album.assets = std::move(found->assets);
        albums_.erase(found);
    }
    // Inserting at the front keeps saved photos first in enumerations. If there are several such
    // albums, the newest comes first and receives later saves.
    if (type == kALAssetsGroupSavedPhotos) {
        albums_.insert(albums_.begin(), std::move(album));
    } else {
        albums_.push_back(std::move(album));
    }
    return name;
}

std::string ScriptedPhotoLibrary::addAsset(const std::string& album, AssetSpec spec) {
    std::lock_guard lock(mutex_);
    return addAssetLocked(album, std::move(spec));
}

// The caller holds the lock. The save methods already hold it when they add an asset, and the
// mutex cannot be locked twice by one thread, so they cannot use addAsset.
std::string ScriptedPhotoLibrary::addAssetLocked(const std::string& album, AssetSpec spec) {
    auto found = std::find_if(albums_.begin(), albums_.end(),
                              [&](const Album& a) { return a.name == album; });
    if (found == albums_.end()) {
        albums_.push_back({album, kALAssetsGroupAlbum, {}});
        // push_back may move the vector's storage, so the iterator is taken afresh.
        found = std::prev(albums_.end());
    }
    const auto dot = spec.filename.rfind('.');
    // "a.jpg" gives "JPG", used twice in the URL; a name without a dot leaves both places empty.
    const std::string extension =
        dot == std::string::npos ? std::string() : uppercaseString(spec.filename.substr(dot + 1));
    // The argument of value_or is evaluated even when the spec has an identifier, so the counter
    // moves on for every asset: after a first asset with its own identifier, the next made-up one
    // starts with 00000002. The number is hexadecimal, so the tenth starts with 0000000A. Given
    // identifiers are not checked for duplicates; two assets with the same identifier and
    // extension share a URL.
    const std::string identifier = spec.identifier.value_or(QRLFormat(
        "%08llX-0000-4000-8000-000000000000", static_cast<unsigned long long>(nextIdentifier_++)));
    const std::string url =
        "assets-library://asset/asset." + extension + "?id=" + identifier + "&ext=" + extension;
    found->assets.push_back(std::make_shared<MemoryAsset>(url, std::move(spec)));
    return url;
}

void ScriptedPhotoLibrary::removeAsset(const std::string& url) {
    std::lock_guard lock(mutex_);
    for (auto& album : albums_) {
        // Every match goes, including assets that share the URL; an unknown URL changes nothing.
        // An asset already handed out stays alive with its holder.
        std::erase_if(album.assets, [&](const auto& asset) { return asset->url() == url; });
    }
}

void ScriptedPhotoLibrary::failWith(std::optional<PlatformError> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

PlatformError ScriptedPhotoLibrary::accessDenied(const std::string& folder) {
    PlatformError error(kALAssetsLibraryErrorDomain, kALAssetsLibraryAccessUserDeniedError,
                        QRLFormat("The photo library cannot read the folder '%@': %@.", folder,
                                  "Permission denied"));
    error.setLocalizedRecoverySuggestion(FolderPhotoLibrary::kRecoverySuggestion);
    return error;
}

void ScriptedPhotoLibrary::setAuthorizationStatus(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void ScriptedPhotoLibrary::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

std::vector<ScriptedPhotoLibrary::Save> ScriptedPhotoLibrary::saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
}

std::size_t ScriptedPhotoLibrary::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int ScriptedPhotoLibrary::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// Call this without holding the lock, since it takes the lock itself and would otherwise deadlock.
// The task captures the delay and the answer but not the library, so the answer is given even if
// the library is gone by then.
void ScriptedPhotoLibrary::answerLater(std::function<void()> answer) {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        // Counted when the call is made, so callCount already includes calls whose answer is still
        // waiting.
        ++calls_;
        delay = delay_;
    }
    GlobalQueue::shared().async([delay, answer = std::move(answer)] {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        answer();
    });
}

void ScriptedPhotoLibrary::assetDataForURL(const std::string& url, AssetDataCompletion completion) {
    readWholeAssetForURL(url, std::move(completion));
}

void ScriptedPhotoLibrary::assetForURL(const std::string& url, AssetCompletion completion) {
    std::shared_ptr<PhotoLibraryAsset> found;
    std::optional<PlatformError> error;
    {
        std::lock_guard lock(mutex_);
        error = error_;
        for (const auto& album : albums_) {
            for (const auto& asset : album.assets) {
                // With duplicate URLs, the first match in album order wins.
                if (!found && asset->url() == url) found = asset;
            }
        }
    }
    // A scripted error hides an asset that was found. An unknown URL without a scripted error
    // answers with neither asset nor error.
    if (error) found = nullptr;
    answerLater([found, error, completion = std::move(completion)] { completion(found, error); });
}

void ScriptedPhotoLibrary::enumerateGroupsWithTypes(std::uint32_t types,
                                                    GroupsCompletion completion) {
    std::vector<std::shared_ptr<PhotoLibraryGroup>> groups;
    std::optional<PlatformError> error;
    {
        std::lock_guard lock(mutex_);
        error = error_;
        if (!error) {
            for (const auto& album : albums_) {
                // Types are bits: a mask of kALAssetsGroupAlbum alone leaves out saved photos, and
                // both bits combined return both kinds. Under a scripted error the list stays
                // empty.
                if (album.type & types)
                    groups.push_back(std::make_shared<PhotoLibraryGroupSnapshot>(
                        album.name, album.type, album.assets));
            }
        }
    }
    answerLater([groups = std::move(groups), error, completion = std::move(completion)] {
        completion(groups, error);
    });
}

std::string ScriptedPhotoLibrary::savedPhotosAlbumName() {
    for (const auto& album : albums_) {
        if (album.type == kALAssetsGroupSavedPhotos) return album.name;
    }
    // The new album goes to the front, as in addAlbum, to keep saved photos first.
    albums_.insert(albums_.begin(),
                   {FolderPhotoLibrary::kSavedPhotosName, kALAssetsGroupSavedPhotos, {}});
    return FolderPhotoLibrary::kSavedPhotosName;
}

void ScriptedPhotoLibrary::writeImageToSavedPhotosAlbum(const Image& image, int orientation,
                                                        WriteCompletion completion) {
    // Encoding touches no shared state, so it runs before the lock is taken and does not hold up
    // other threads.
    auto jpeg = JpegCodec::encode(image.bitmap(), 90, Image::exifFromOrientation(orientation));
    std::optional<std::string> url;
    std::optional<PlatformError> error;
    {
        std::lock_guard lock(mutex_);
        error = error_;
        // A scripted error takes precedence over an encoding failure.
        if (!error && !jpeg) {
            error =
                PlatformError(kALAssetsLibraryErrorDomain, kALAssetsLibraryWriteDataEncodingError,
                              "The photo could not be encoded as a JPEG.");
        }
        if (!error) {
            // The values follow the field order of AssetSpec, so reordering its fields would break
            // this. The number counts successful saves only: the first is IMG_0001.JPG, even if
            // the test added an asset of that name, and a failed save uses up no number.
            AssetSpec spec{
                QRLFormat("IMG_%04llu.JPG", static_cast<unsigned long long>(saves_.size() + 1)),
                *jpeg,
                false,
                std::nullopt,
                orientation,
                std::nullopt};
            // savedPhotosAlbumName runs first and creates the album with the saved photos type if
            // needed; addAssetLocked would create it as an ordinary album.
            url = addAssetLocked(savedPhotosAlbumName(), std::move(spec));
            saves_.push_back({*url, *jpeg, QRLValue(), orientation});
        }
    }
    answerLater([url, error, completion = std::move(completion)] { completion(url, error); });
}

void ScriptedPhotoLibrary::writeImageDataToSavedPhotosAlbum(QRLData data, QRLValue metadata,
                                                            WriteCompletion completion) {
    std::optional<std::string> url;
    std::optional<PlatformError> error;
    // The format is judged from the bytes, and it also decides the extension of the saved file.
    const bool jpeg = JpegCodec::hasSignature(data);
    const bool png =
        data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
    // The given bytes are stored unless metadata can be merged into a JPEG. A PNG, empty metadata
    // or a failed merge leaves them unchanged, while the save record still keeps the metadata as
    // given.
    QRLData stored = data;
    if (jpeg && metadata.is_object() && !metadata.empty()) {
        auto merged = ImageProperties::jpegDataByAddingProperties(data, metadata);
        if (merged) stored = std::move(*merged);
    }
    {
        std::lock_guard lock(mutex_);
        error = error_;
        if (!error && !jpeg && !png) {
            error =
                PlatformError(kALAssetsLibraryErrorDomain, kALAssetsLibraryWriteDataEncodingError,
                              "The data is neither a JPEG nor a PNG picture.");
        }
        if (!error) {
            // Numbering is shared with writeImageToSavedPhotosAlbum: a PNG saved after one photo
            // becomes IMG_0002.PNG. The orientation is Up whatever the metadata holds.
            AssetSpec spec{
                QRLFormat("IMG_%04llu.%@", static_cast<unsigned long long>(saves_.size() + 1),
                          std::string(jpeg ? "JPG" : "PNG")),
                stored,
                false,
                std::nullopt,
                Image::Up,
                std::nullopt};
            url = addAssetLocked(savedPhotosAlbumName(), std::move(spec));
            saves_.push_back({*url, stored, metadata, Image::Up});
        }
    }
    answerLater([url, error, completion = std::move(completion)] { completion(url, error); });
}

}  // namespace Platform::Testing
