#pragma once
// The recorder screen's pictures. An application may ship its own in QRLCapture.bundle; without
// them the screen uses these built-in ones, drawn here, so the record button always has a size
// and can be pressed. tools/capture-images writes the same pictures as the PNG files of the
// templates' and the demo's bundles.
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Image.h"

class QRLCaptureImages {
  public:
    /// The names ("QRLCapture.bundle/record_button", …) of the pictures the screen uses.
    static const std::vector<std::string>& names();
    /// The application's picture of that name, else the built-in one; absent for other names.
    static std::optional<Platform::Image> imageNamed(const std::string& name);
    /// The built-in picture of that name, or absent.
    static std::optional<Platform::Image> builtinImageNamed(const std::string& name);
};
