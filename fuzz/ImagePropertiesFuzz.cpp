// Fuzzes the EXIF reader and the metadata writer on arbitrary JPEG bytes: neither may crash, and
// what the writer gives must be a JPEG the reader reads and the writer can write again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "Platform/Foundation/ImageProperties.h"

namespace {

// The kind is drawn without regard to the tag, so a tag often gets a type it does not expect. The
// doubles are finite, and the braces fix the order of the draws, so the same input gives the same
// array.
QRLValue fuzzedValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return in.ConsumeRandomLengthString(40);
        case 1:
            return in.ConsumeIntegral<std::int64_t>();
        case 2:
            return in.ConsumeFloatingPoint<double>();
        case 3:
            return QRLValue::array({in.ConsumeFloatingPoint<double>(), in.ConsumeIntegral<int>(),
                                    in.ConsumeRandomLengthString(8)});
        default:
            return in.ConsumeBool();
    }
}

// Each tag is drawn on its own, and a group exists only once one of its tags is set. When the
// input runs out every draw is false, leaving an empty object.
QRLValue fuzzedProperties(FuzzedDataProvider& in) {
    static const char* const kTiff[] = {"Make", "Model", "Orientation", "XResolution", "Software"};
    static const char* const kExif[] = {"DateTimeOriginal", "ExposureTime",       "ISOSpeedRatings",
                                        "UserComment",      "FocalLenIn35mmFilm", "NoSuchTag"};
    static const char* const kGps[] = {"Latitude", "LatitudeRef", "Longitude", "LongitudeRef",
                                       "Altitude", "AltitudeRef", "TimeStamp", "DateStamp"};
    QRLValue properties = QRLValue::object();
    for (const char* key : kTiff)
        if (in.ConsumeBool()) properties["{TIFF}"][key] = fuzzedValue(in);
    for (const char* key : kExif)
        if (in.ConsumeBool()) properties["{Exif}"][key] = fuzzedValue(in);
    for (const char* key : kGps)
        if (in.ConsumeBool()) properties["{GPS}"][key] = fuzzedValue(in);
    // Separate from the Orientation inside "{TIFF}", so both can be present and disagree.
    if (in.ConsumeBool()) properties["Orientation"] = fuzzedValue(in);
    return properties;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const QRLValue properties = fuzzedProperties(in);
    // Takes everything left, so the properties have to be drawn first.
    const QRLData rest = in.ConsumeRemainingBytes<std::uint8_t>();
    // Most inputs start like a JPEG, so the walk of its segments is what gets fuzzed.
    QRLData jpeg = {0xFF, 0xD8};
    jpeg.insert(jpeg.end(), rest.begin(), rest.end());
    // The cast gives both pointers one type, which the braced list needs because only rest is
    // const.
    for (const QRLData* bytes : {&rest, static_cast<const QRLData*>(&jpeg)}) {
        Platform::ImageProperties::propertiesOfData(*bytes);
        const auto written =
            Platform::ImageProperties::jpegDataByAddingProperties(*bytes, properties);
        // Refusing the bytes is a valid outcome; only output that was given is held to the checks
        // below.
        if (!written) continue;
        // The size is tested first, so the two index reads stay in range.
        if (written->size() < 4 || (*written)[0] != 0xFF || (*written)[1] != 0xD8) std::abort();
        Platform::ImageProperties::propertiesOfData(*written);
        if (!Platform::ImageProperties::jpegDataByAddingProperties(*written, QRLValue::object()))
            std::abort();
    }
    return 0;
}
