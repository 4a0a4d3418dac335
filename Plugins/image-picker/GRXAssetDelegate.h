#pragma once
// What a photo of a grid asks of its grid when it is ticked. Main thread only.
class GRXAsset;

class GRXAssetDelegate {
  public:
    virtual ~GRXAssetDelegate() = default;
    virtual bool shouldSelectAsset(const GRXAsset& asset) = 0;
    virtual void assetSelected(GRXAsset& asset) = 0;
};
