/*
 * Holds what is common to every photo library: reading an asset whole, an album's photo count and
 * poster, and the thumbnail loader. A thumbnail request takes a number for its cell under the
 * state's mutex, then answers from the cache or hands the slow work to the global queue. The
 * queued task takes the mutex again to store its picture, and delivers it only if its number is
 * still the cell's latest.
 */
#include "Platform/Foundation/PhotoLibrary.h"

#include <list>
#include <mutex>
#include <unordered_map>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/MimeTypes.h"
#include "Platform/Foundation/PhotoLibraryThumbnails.h"

namespace Platform {

ServiceSlot<PhotoLibrary>& PhotoLibrary::slot() {
    static ServiceSlot<PhotoLibrary> library;
    return library;
}

int PhotoLibrary::authorizationStatusOfShared() {
    // The local shared_ptr keeps the library alive through the call.
    const auto library = shared();
    return library ? library->authorizationStatus() : Restricted;
}

void PhotoLibrary::readWholeAssetForURL(const std::string& url, AssetDataCompletion completion) {
    assetForURL(url, [completion = std::move(completion)](std::shared_ptr<PhotoLibraryAsset> asset,
                                                          std::optional<PlatformError> error) {
        if (error) return completion(std::nullopt, std::move(error));
        // An unknown URL and an asset whose file cannot be opened end the same way: nothing found
        // and no error.
        const auto representation = asset ? asset->defaultRepresentation() : nullptr;
        if (!representation) return completion(std::nullopt, std::nullopt);
        PhotoLibraryAssetData data;
        const std::uint64_t size = representation->size();
        // Compared while still 64 bits wide, before the cast to size_t and the allocation.
        if (size > data.bytes.max_size()) {
            return completion(std::nullopt, PlatformError(kALAssetsLibraryErrorDomain,
                                                          kALAssetsLibraryUnknownError,
                                                          "The asset is too large to read."));
        }
        data.bytes.resize(static_cast<std::size_t>(size));
        std::optional<PlatformError> readError;
        const std::size_t copied =
            representation->getBytes(data.bytes.data(), 0, data.bytes.size(), readError);
        if (readError) return completion(std::nullopt, std::move(readError));
        // Trims the buffer to what was really read: with 1000 bytes announced and 900 copied, the
        // 100 zero bytes left by the first resize are cut off.
        data.bytes.resize(copied);
        const auto identifier = representation->UTI();
        const auto mime = identifier
                              ? MimeTypes::shared()->preferredMIMETypeForIdentifier(*identifier)
                              : std::nullopt;
        data.mimeType = mime.value_or("application/octet-stream");
        completion(std::move(data), std::nullopt);
    });
}

std::size_t PhotoLibraryGroup::numberOfPhotos() const {
    std::size_t count = 0;
    for (const auto& asset : assets()) count += asset->type() == kALAssetTypePhoto;
    return count;
}

std::shared_ptr<PhotoLibraryAsset> PhotoLibraryGroup::posterAsset() const {
    const auto& list = assets();
    // Assets are ordered oldest first, so walking backwards meets the newest photo first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->type() == kALAssetTypePhoto) return *it;
    }
    return nullptr;
}

Image PhotoLibraryGroup::posterImage() const {
    const auto poster = posterAsset();
    // The placeholder serves both an album without photos and a poster whose thumbnail cannot be
    // made.
    if (auto image = poster ? poster->thumbnail() : std::nullopt) return *image;
    return PhotoLibraryThumbnails::placeholder(false);
}

// --- Thumbnails ---------------------------------------------------------------------------------

struct PhotoLibraryThumbnailLoader::State {
    explicit State(std::size_t capacity) : capacity(capacity) {}

    // Guards the members below. cached and keep do not lock it themselves, so their callers must
    // hold it.
    mutable std::mutex mutex;
    std::size_t capacity;
    // Least recently used first; the map points into the list.
    std::list<std::pair<std::string, Image>> cache;
    // Iterators may be stored because a list keeps them valid while other entries are added, moved
    // or removed.
    std::unordered_map<std::string, std::list<std::pair<std::string, Image>>::iterator> index;
    std::unordered_map<std::uint64_t, std::uint64_t> cellRequests;  // cell → its latest request
    std::uint64_t nextRequest = 1;

    std::optional<Image> cached(const std::string& url) {
        const auto found = index.find(url);
        if (found == index.end()) return std::nullopt;
        // Marks the entry as most recently used. Splicing relinks the node without copying it, so
        // the iterator in the index still points to it.
        cache.splice(cache.end(), cache, found->second);
        return found->second->second;
    }

    void keep(const std::string& url, const Image& image) {
        // The URL can already be here when two cells asked for the same asset before either
        // picture was ready; a second list entry would leave the index pointing at only one of
        // them.
        if (const auto found = index.find(url); found != index.end()) {
            found->second->second = image;
            cache.splice(cache.end(), cache, found->second);
            return;
        }
        cache.emplace_back(url, image);
        index[url] = std::prev(cache.end());
        while (cache.size() > capacity) {
            // The index entry goes first, because its key is read from the node that pop_front
            // destroys.
            index.erase(cache.front().first);
            cache.pop_front();
        }
    }
};

PhotoLibraryThumbnailLoader& PhotoLibraryThumbnailLoader::shared() {
    static PhotoLibraryThumbnailLoader loader;
    return loader;
}

// A capacity of 0 becomes 1, since keep would otherwise evict each picture as soon as it added it.
PhotoLibraryThumbnailLoader::PhotoLibraryThumbnailLoader(std::size_t capacity)
    : state_(std::make_shared<State>(capacity == 0 ? 1 : capacity)) {}

void PhotoLibraryThumbnailLoader::requestThumbnail(std::uint64_t cell,
                                                   const std::shared_ptr<PhotoLibraryAsset>& asset,
                                                   Completion completion) {
    if (!asset) return;
    const std::string url = asset->url();
    std::uint64_t request = 0;
    std::optional<Image> cachedImage;
    {
        std::lock_guard lock(state_->mutex);
        request = state_->nextRequest++;
        // Overwriting the number is what makes an earlier request stale: if cell 7 asks as request
        // 1 and then as request 2, the first task finds 2 here and does not deliver.
        state_->cellRequests[cell] = request;
        if (const auto image = state_->cached(url)) {
            // A cached answer needs no pending number, and with none left an older task for this
            // cell cannot deliver over it.
            state_->cellRequests.erase(cell);
            cachedImage = image;
        }
    }
    // Called after the lock is released, so the completion may call the loader again without
    // deadlocking on the mutex.
    if (cachedImage) return completion(*cachedImage);
    // The task holds the state itself, not the loader, so it can finish even after the loader is
    // destroyed.
    GlobalQueue::shared().async(
        [state = state_, asset, url, cell, request, completion = std::move(completion)] {
            // Made without the lock, so a slow file read does not block other requests.
            const auto image = asset->thumbnail();
            if (!image) return;
            {
                std::lock_guard lock(state->mutex);
                state->keep(url, *image);
                const auto current = state->cellRequests.find(cell);
                // The cell shows another asset now (or went away): drop this one.
                if (current == state->cellRequests.end() || current->second != request) return;
                state->cellRequests.erase(current);
            }
            completion(*image);
        });
}

// Does not stop a queued task: that task still caches its picture, then finds no number for the
// cell and skips the completion.
void PhotoLibraryThumbnailLoader::cancel(std::uint64_t cell) {
    std::lock_guard lock(state_->mutex);
    state_->cellRequests.erase(cell);
}

std::size_t PhotoLibraryThumbnailLoader::cachedCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->cache.size();
}

}  // namespace Platform
