#pragma once
// Reads the EXIF data of JPEG bytes into the platform's image-properties dictionary: the
// "{TIFF}" sub-dictionary holds IFD0's entries and "{Exif}" the Exif sub-IFD's, keyed by the
// platform's property names ("Make", "XResolution", "ColorSpace", "FocalLenIn35mmFilm", …);
// "Orientation" is repeated at the top level when present. Texts become strings, integers
// numbers (arrays when there are several), rationals floating-point numbers.
#include <optional>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class ImageProperties {
  public:
    /// The properties of the EXIF data in JPEG bytes; none when the bytes hold no EXIF data.
    static std::optional<QRLValue> propertiesOfData(const QRLData& jpeg);
};

}  // namespace Platform
