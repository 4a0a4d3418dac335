#pragma once
// What a grid asks of the screens above it: whether one more photo may be ticked, and where
// the finished selection goes. The album list forwards both to the picker. Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

namespace Platform {
class PhotoLibraryAsset;
}

class GRXAssetSelectionDelegate {
  public:
    virtual ~GRXAssetSelectionDelegate() = default;
    virtual void selectedAssets(
        const std::vector<std::shared_ptr<Platform::PhotoLibraryAsset>>& assets) = 0;
    /// May `asset` be ticked when `previousCount` photos are ticked already?
    virtual bool shouldSelectAsset(const std::shared_ptr<Platform::PhotoLibraryAsset>& asset,
                                   std::size_t previousCount) = 0;
};
