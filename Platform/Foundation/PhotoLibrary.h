#pragma once
// The user's photo library as a process-wide service: albums of photos and videos, each asset
// named by an "assets-library://" URL. Which library is installed is the program's choice (a
// folder of the user's, a scripted double in tests); with none installed there is no library and
// every lookup finds nothing.
//
// Answers arrive later on the global queue, never inside the call.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

/// The whole content of one asset with the MIME type its representation has.
struct PhotoLibraryAssetData {
    std::vector<std::uint8_t> bytes;
    std::string mimeType;
};

class PhotoLibrary {
  public:
    virtual ~PhotoLibrary() = default;

    /// The slot of the process's library (no default: empty means no library).
    static ServiceSlot<PhotoLibrary>& slot();
    /// The installed library, or null.
    static std::shared_ptr<PhotoLibrary> shared() { return slot().get(); }

    /// The outcome of looking up an asset by URL: its bytes and type when found; neither when the
    /// URL names no asset; an error when the library could not be read (access refused, I/O).
    using AssetDataCompletion = std::function<void(std::optional<PhotoLibraryAssetData> found,
                                                   std::optional<PlatformError> error)>;

    /// Looks up the asset `url` names and reads it whole.
    virtual void assetDataForURL(const std::string& url, AssetDataCompletion completion) = 0;
};

}  // namespace Platform
