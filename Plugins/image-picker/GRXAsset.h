#pragma once
// One photo of a grid with its tick. Ticking asks the grid first (the limit) and tells it
// afterwards; unticking is never refused and tells nobody.
//
// Threads: made on the thread that prepares the grid; once the grid has it, main thread only.
#include <memory>

#include "Plugins/image-picker/GRXAssetDelegate.h"

namespace Platform {
class PhotoLibraryAsset;
}

class GRXAsset {
  public:
    explicit GRXAsset(std::shared_ptr<Platform::PhotoLibraryAsset> asset,
                      std::weak_ptr<GRXAssetDelegate> parent = {});

    const std::shared_ptr<Platform::PhotoLibraryAsset>& asset() const { return asset_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    void toggleSelection() { setSelected(!selected_); }
    void setParent(std::weak_ptr<GRXAssetDelegate> parent) { parent_ = std::move(parent); }

  private:
    std::shared_ptr<Platform::PhotoLibraryAsset> asset_;
    std::weak_ptr<GRXAssetDelegate> parent_;  // weak: the grid
    bool selected_ = false;
};
