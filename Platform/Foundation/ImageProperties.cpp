#include "Platform/Foundation/ImageProperties.h"

#include <algorithm>
#include <climits>
#include <string>

#include <libexif/exif-data.h>

#include "Platform/Foundation/TextHelpers.h"

namespace Platform {

namespace {

// Where the platform's property name differs from the EXIF tag name.
const char* propertyName(ExifTag tag, ExifIfd ifd) {
    switch (static_cast<int>(tag)) {
        case 0xa405:
            return "FocalLenIn35mmFilm";
        default:
            return exif_tag_get_name_in_ifd(tag, ifd);
    }
}

// An EXIF text value: its bytes read as Latin-1, without the terminating zero bytes.
std::string asciiValueText(const unsigned char* bytes, unsigned size) {
    while (size > 0 && bytes[size - 1] == 0) --size;
    return latin1ToUtf8(std::span<const std::uint8_t>(bytes, size));
}

std::optional<QRLValue> componentValue(const ExifEntry* e, ExifByteOrder order, unsigned i) {
    const unsigned char* p = e->data + i * exif_format_get_size(e->format);
    switch (e->format) {
        case EXIF_FORMAT_BYTE:
            return QRLValue(static_cast<unsigned>(*p));
        case EXIF_FORMAT_SBYTE:
            return QRLValue(static_cast<int>(static_cast<signed char>(*p)));
        case EXIF_FORMAT_SHORT:
            return QRLValue(static_cast<unsigned>(exif_get_short(p, order)));
        case EXIF_FORMAT_SSHORT:
            return QRLValue(static_cast<int>(exif_get_sshort(p, order)));
        case EXIF_FORMAT_LONG:
            return QRLValue(static_cast<std::uint64_t>(exif_get_long(p, order)));
        case EXIF_FORMAT_SLONG:
            return QRLValue(static_cast<std::int64_t>(exif_get_slong(p, order)));
        case EXIF_FORMAT_RATIONAL: {
            const ExifRational r = exif_get_rational(p, order);
            return QRLValue(r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0);
        }
        case EXIF_FORMAT_SRATIONAL: {
            const ExifSRational r = exif_get_srational(p, order);
            return QRLValue(r.denominator ? static_cast<double>(r.numerator) / r.denominator : 0.0);
        }
        default:
            return std::nullopt;
    }
}

std::optional<QRLValue> entryValue(const ExifEntry* e, ExifByteOrder order) {
    if (!e->data) return std::nullopt;
    if (e->format == EXIF_FORMAT_ASCII) return QRLValue(asciiValueText(e->data, e->size));
    const unsigned char size = exif_format_get_size(e->format);
    if (size == 0 || e->components == 0 ||
        e->size < static_cast<unsigned long>(size) * e->components) {
        return std::nullopt;
    }
    if (e->components == 1) return componentValue(e, order, 0);
    QRLValue list = QRLValue::array();
    for (unsigned i = 0; i < e->components; ++i) {
        auto v = componentValue(e, order, i);
        if (!v) return std::nullopt;
        list.push_back(std::move(*v));
    }
    return list;
}

QRLValue dictionaryOf(ExifData* exif, ExifIfd ifd) {
    QRLValue dict = QRLValue::object();
    ExifContent* content = exif->ifd[ifd];
    if (!content) return dict;
    const ExifByteOrder order = exif_data_get_byte_order(exif);
    for (unsigned i = 0; i < content->count; ++i) {
        const ExifEntry* e = content->entries[i];
        const char* name = propertyName(e->tag, ifd);
        if (!name) continue;
        if (auto value = entryValue(e, order)) dict[name] = std::move(*value);
    }
    return dict;
}

}  // namespace

std::optional<QRLValue> ImageProperties::propertiesOfData(const QRLData& jpeg) {
    ExifData* exif = exif_data_new();
    if (!exif) return std::nullopt;
    // Read the data as it stands: no entries added or repaired.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    const auto size = static_cast<unsigned>(std::min<std::size_t>(jpeg.size(), UINT_MAX));
    exif_data_load_data(exif, jpeg.data(), size);
    std::optional<QRLValue> result;
    QRLValue tiff = dictionaryOf(exif, EXIF_IFD_0);
    QRLValue sub = dictionaryOf(exif, EXIF_IFD_EXIF);
    if (!tiff.empty() || !sub.empty()) {
        result = QRLValue::object();
        if (tiff.contains("Orientation")) (*result)["Orientation"] = tiff["Orientation"];
        (*result)["{TIFF}"] = std::move(tiff);
        (*result)["{Exif}"] = std::move(sub);
    }
    exif_data_unref(exif);
    return result;
}

}  // namespace Platform
