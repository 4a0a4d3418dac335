#pragma once
// Reads the EXIF data of JPEG bytes into the platform's image-properties dictionary: the
// "{TIFF}" sub-dictionary holds IFD0's entries and "{Exif}" the Exif sub-IFD's, keyed by the
// platform's property names ("Make", "XResolution", "ColorSpace", "FocalLenIn35mmFilm", …);
// "Orientation" is repeated at the top level when present. Texts become strings, integers
// numbers (arrays when there are several), rationals floating-point numbers. "{GPS}" holds the
// GPS sub-IFD's entries without their "GPS" prefix ("Latitude", "LatitudeRef", "Altitude",
// "TimeStamp", "DateStamp", …), latitude and longitude in degrees, the time stamp as
// "HH:mm:ss.SSSSSS".
#include <optional>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class ImageProperties {
  public:
    /// The properties of the EXIF data in JPEG bytes; none when the bytes hold no EXIF data.
    static std::optional<QRLValue> propertiesOfData(const QRLData& jpeg);

    /// The JPEG bytes with the entries of `properties` ("{TIFF}", "{Exif}", "{GPS}" and a
    /// top-level "Orientation", in the form propertiesOfData gives) written into their EXIF
    /// data: latitude and longitude in degrees become degree-minute-second rationals, the time
    /// stamp three rationals. Entries not named stay as they were, and so do the picture's other
    /// segments and its scan bytes. None when the bytes are not a JPEG whose segments can be
    /// walked, when its EXIF data cannot be read (writing over it would lose it), or when the
    /// EXIF data would outgrow its segment.
    static std::optional<QRLData> jpegDataByAddingProperties(const QRLData& jpeg,
                                                             const QRLValue& properties);
};

}  // namespace Platform
