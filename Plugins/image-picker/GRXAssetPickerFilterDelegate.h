#pragma once
// Lets a client leave photos out of a grid. Called on the thread that prepares the grid's
// photos (a background thread): an implementation must be safe there.
class GRXAsset;
class GRXAssetTablePicker;

class GRXAssetPickerFilterDelegate {
  public:
    virtual ~GRXAssetPickerFilterDelegate() = default;
    virtual bool assetTablePickerIsAssetFilteredOut(const GRXAssetTablePicker& picker,
                                                    const GRXAsset& asset) = 0;
};
