#pragma once
// Pictures by name from a bundle: "Overlay.png" at the bundle's top level, or
// "QRLCapture.bundle/microphone" in a bundle inside it. A name without an extension is looked
// for as a PNG, then as the double-resolution PNG ("name@2x.png"), then as a JPEG. Callable
// from any thread (nothing is cached).
#include <optional>
#include <string>

#include "Platform/Foundation/Image.h"

namespace Platform {

class Bundle;

class NamedImages {
  public:
    /// The picture `name` of the main bundle, or absent when there is no such readable picture.
    static std::optional<Image> imageNamed(const std::string& name);
    static std::optional<Image> imageNamed(const std::string& name, const Bundle& bundle);
    /// The file `name` stands for in `bundle`, or absent.
    static std::optional<std::string> pathForImageNamed(const std::string& name,
                                                        const Bundle& bundle);
};

}  // namespace Platform
