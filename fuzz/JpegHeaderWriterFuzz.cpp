// Fuzzes the EXIF writer: a segment built from outside property values, and the splice of an
// arbitrary segment text into arbitrary JPEG bytes (the old segment's length comes from them).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "Plugins/camera/QRLJpegHeaderWriter.h"

namespace {

QRLValue fuzzedValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return in.ConsumeRandomLengthString(64);
        case 1:
            return in.ConsumeIntegral<std::int64_t>();
        case 2:
            return in.ConsumeFloatingPoint<double>();
        case 3:
            return in.ConsumeBool();
        default:
            return in.ConsumeProbability<double>() * 1000;
    }
}

QRLValue fuzzedPart(FuzzedDataProvider& in, const QRLJpegHeaderWriter::TagFormatDict& table) {
    QRLValue part = QRLValue::object();
    for (const auto& [key, row] : table) {
        if (in.ConsumeBool()) part[key] = fuzzedValue(in);
    }
    if (in.ConsumeBool()) part["Orientation"] = fuzzedValue(in);
    return part;
}

bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QRLJpegHeaderWriter writer;
    FuzzedDataProvider in(data, size);

    // A segment from fuzzed properties is well formed: hexadecimal, its length field right.
    const QRLValue properties = {{"{TIFF}", fuzzedPart(in, writer.IFD0TagFormatDict)},
                                 {"{Exif}", fuzzedPart(in, writer.SubIFDTagFormatDict)}};
    const auto segment = writer.createExifAPP1(properties);
    if (segment) {
        if (segment->size() % 2 != 0 || !isLowerHex(*segment) || segment->rfind("ffe1", 0) != 0 ||
            QRLJpegHeaderWriter::numericFromHexString(segment->substr(4, 4)) * 2 + 4 !=
                segment->size()) {
            std::abort();
        }
    }

    // The splice of fuzzed text into fuzzed bytes stays within the input.
    const std::string text =
        in.ConsumeBool() && segment ? *segment : in.ConsumeRandomLengthString(256);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    const QRLData jpeg(rest.begin(), rest.end());
    const QRLData out = writer.spliceExifBlockIntoJpeg(jpeg, text);
    if (out.size() > jpeg.size() + (jpeg.size() / 2 + 1) * (text.size() / 2)) std::abort();
    return 0;
}
