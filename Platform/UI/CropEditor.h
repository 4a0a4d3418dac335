#pragma once
// The pickers' editing step as a view tree: the crop the user will get, shown as it changes,
// with buttons to zoom and move the square frame ("zoomIn", "zoomOut", "moveLeft",
// "moveRight", "moveUp", "moveDown") and "choose" to take it. Each move is a tenth of the
// frame's side. Main thread only.
#include <functional>
#include <memory>

#include "Platform/Foundation/Image.h"
#include "Platform/UI/SquareCropFrame.h"

namespace Platform {

class View;

class CropEditor {
  public:
    explicit CropEditor(Image image) : image_(std::move(image)), frame_(image_.size()) {}

    const SquareCropFrame& frame() const { return frame_; }
    std::optional<Image> crop() const { return frame_.crop(image_); }

    /// Adds the editor's views to `root` below `top`; `changed` hears every move and zoom (the
    /// caller redraws), `chosen` the crop the user took.
    void addViews(View& root, double top, std::function<void()> changed,
                  std::function<void(const Image&)> chosen);

  private:
    Image image_;
    SquareCropFrame frame_;
};

}  // namespace Platform
