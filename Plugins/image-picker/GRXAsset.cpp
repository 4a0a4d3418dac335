/*
 * Changes a photo's tick; with no living parent the tick is set without asking.
 */
#include "Plugins/image-picker/GRXAsset.h"

#include "Platform/Foundation/PhotoLibrary.h"

GRXAsset::GRXAsset(std::shared_ptr<Platform::PhotoLibraryAsset> asset,
                   std::weak_ptr<GRXAssetDelegate> parent)
    : asset_(std::move(asset)), parent_(std::move(parent)) {}

void GRXAsset::setSelected(bool selected) {
    if (!selected) {
        selected_ = false;
        return;
    }
    const auto parent = parent_.lock();
    if (parent && !parent->shouldSelectAsset(*this)) return;
    // Set between the two calls, so the question does not count this new tick and the notice finds
    // it in place.
    selected_ = true;
    if (parent) parent->assetSelected(*this);
}
