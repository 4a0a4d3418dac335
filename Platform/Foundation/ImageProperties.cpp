/*
 * Reads the EXIF data of a JPEG into nested dictionaries and writes such dictionaries back into a
 * JPEG without touching its compressed picture. Reading walks three IFDs through libexif and turns
 * each entry it can interpret into a number, text or array. Writing first maps the marker
 * segments, loads the existing EXIF segment if there is one, sets entries one by one, then splices
 * the serialised result between the copied segments. The two directions mirror each other in
 * names, GPS conversions and number formats, so a change to one usually needs its counterpart
 * changed too.
 */
#include "Platform/Foundation/ImageProperties.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <libexif/exif-data.h>

#include "Platform/Foundation/TextHelpers.h"

namespace Platform {

namespace {

// Where the platform's property name differs from the EXIF tag name.
const char* propertyName(ExifTag tag, ExifIfd ifd) {
    // tagNamed makes the same exception in the other direction; the two must agree, or a name read
    // here could not be written back.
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

// Reads component i in the byte order of the EXIF data. The caller must have checked that i lies
// within the entry's bytes, as entryValue does. Formats without a case here, UNDEFINED among them,
// give none, which leaves the whole entry out of the dictionary.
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
            // A zero denominator reads as 0.0, so no infinity or NaN gets into the dictionary;
            // 28/10 reads as 2.8.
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

// Text is handled first because it is one value however many bytes it has. One component comes out
// bare and several as an array, and numbersOf accepts both shapes when a value is written back.
std::optional<QRLValue> entryValue(const ExifEntry* e, ExifByteOrder order) {
    if (!e->data) return std::nullopt;
    if (e->format == EXIF_FORMAT_ASCII) return QRLValue(asciiValueText(e->data, e->size));
    const unsigned char size = exif_format_get_size(e->format);
    // The component count is read from the data, so it is checked against the bytes really held
    // before the loop relies on it: three rationals of 8 bytes need a size of at least 24.
    if (size == 0 || e->components == 0 ||
        e->size < static_cast<unsigned long>(size) * e->components) {
        return std::nullopt;
    }
    if (e->components == 1) return componentValue(e, order, 0);
    QRLValue list = QRLValue::array();
    for (unsigned i = 0; i < e->components; ++i) {
        auto v = componentValue(e, order, i);
        // One unreadable component drops the entry, so an array never comes out shorter than the
        // count.
        if (!v) return std::nullopt;
        list.push_back(std::move(*v));
    }
    return list;
}

// The GPS entries: names without their "GPS" prefix, positions in degrees, the time as text.
QRLValue gpsDictionaryOf(ExifData* exif) {
    QRLValue dict = QRLValue::object();
    ExifContent* content = exif->ifd[EXIF_IFD_GPS];
    if (!content) return dict;
    const ExifByteOrder order = exif_data_get_byte_order(exif);
    for (unsigned i = 0; i < content->count; ++i) {
        const ExifEntry* e = content->entries[i];
        const char* tagName = exif_tag_get_name_in_ifd(e->tag, EXIF_IFD_GPS);
        if (!tagName) continue;
        // The name is shortened before the comparisons below, which therefore use the short forms;
        // tagNamed puts the prefix back.
        std::string name = tagName;
        if (name.starts_with("GPS")) name.erase(0, 3);
        auto value = entryValue(e, order);
        if (!value) continue;
        const bool triple = value->is_array() && value->size() == 3 &&
                            std::all_of(value->begin(), value->end(),
                                        [](const QRLValue& v) { return v.is_number(); });
        if (triple && (name == "Latitude" || name == "Longitude" || name == "DestLatitude" ||
                       name == "DestLongitude")) {
            // Degrees, minutes and seconds become one number: 48, 30, 45 gives 48 + 0.5 + 0.0125 =
            // 48.5125. No sign is applied, as EXIF keeps the hemisphere in a separate reference
            // entry. A position that is not three numbers stays as entryValue gave it.
            value = (*value)[0].get<double>() + (*value)[1].get<double>() / 60 +
                    (*value)[2].get<double>() / 3600;
        } else if (triple && name == "TimeStamp") {
            // A time of day; numbers no clock shows stay as they are written.
            const double h = (*value)[0].get<double>();
            const double m = (*value)[1].get<double>();
            const double sec = (*value)[2].get<double>();
            // The bounds also keep each field to two digits before the point, so the int casts are
            // in range and the text fits its buffer: 9, 5, 7.25 becomes "09:05:07.250000", which
            // gpsNumbers can parse again.
            if (h >= 0 && h < 100 && m >= 0 && m < 100 && sec >= 0 && sec < 100) {
                char text[32];
                std::snprintf(text, sizeof text, "%02d:%02d:%09.6f", static_cast<int>(h),
                              static_cast<int>(m), sec);
                value = std::string(text);
            }
        }
        dict[name] = std::move(*value);
    }
    return dict;
}

// Entries without a name in this IFD or without a readable value are left out. If a tag occurs
// twice, the later entry replaces the earlier one.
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

// Gives none when no entry could be read, so callers can tell a picture without properties from
// one with some. Otherwise {TIFF} and {Exif} are present even if empty, while {GPS} appears only
// when it has entries.
std::optional<QRLValue> ImageProperties::propertiesOfData(const QRLData& jpeg) {
    ExifData* exif = exif_data_new();
    if (!exif) return std::nullopt;
    // Read the data as it stands: no entries added or repaired.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // libexif takes the length as unsigned int; a larger size is capped here, since a plain cast
    // would wrap it round to an unrelated small number.
    const auto size = static_cast<unsigned>(std::min<std::size_t>(jpeg.size(), UINT_MAX));
    exif_data_load_data(exif, jpeg.data(), size);
    std::optional<QRLValue> result;
    QRLValue tiff = dictionaryOf(exif, EXIF_IFD_0);
    QRLValue sub = dictionaryOf(exif, EXIF_IFD_EXIF);
    QRLValue gps = gpsDictionaryOf(exif);
    if (!tiff.empty() || !sub.empty() || !gps.empty()) {
        result = QRLValue::object();
        // The orientation is also offered at the top level, and must be copied before tiff is
        // moved into the result below.
        if (tiff.contains("Orientation")) (*result)["Orientation"] = tiff["Orientation"];
        (*result)["{TIFF}"] = std::move(tiff);
        (*result)["{Exif}"] = std::move(sub);
        if (!gps.empty()) (*result)["{GPS}"] = std::move(gps);
    }
    exif_data_unref(exif);
    return result;
}

namespace {

// --- Writing ------------------------------------------------------------------------------------

struct Segment {
    std::size_t start;  // at its 0xFF marker byte
    std::size_t end;    // one past its last byte
    std::uint8_t marker;
};

// Fill bytes and markers without a length belong to no segment, so the writer, which copies
// segment by segment, does not carry them over. The writer also keeps a pointer into the vector,
// which must not change while that is in use.
struct JpegLayout {
    std::vector<Segment> segments;  // the marker segments between the start of image and the scan
    std::size_t scanStart = 0;      // at the start-of-scan marker
};

// The marker alone is not enough, since XMP uses 0xE1 as well. The size test comes before the
// comparison so that it stays inside the segment: 2 marker bytes, 2 length bytes and 6 header
// bytes make 10 at least.
bool isExifSegment(const QRLData& jpeg, const Segment& s) {
    static constexpr char kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    return s.marker == 0xE1 && s.end - s.start >= 4 + sizeof kHeader &&
           std::memcmp(jpeg.data() + s.start + 4, kHeader, sizeof kHeader) == 0;
}

// Walks from marker to marker and succeeds only on reaching the start of scan. Data that ends
// early, has a byte other than 0xFF where a marker should be, or has a length running past the end
// gives none, so the writer never splices into a structure it could not follow.
std::optional<JpegLayout> layoutOf(const QRLData& jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    JpegLayout layout;
    std::size_t pos = 2;
    // Four bytes must remain because the body reads up to pos + 3, the low byte of the length.
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) return std::nullopt;
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        // The walk stops here because compressed data follows, which is not made of
        // length-prefixed segments.
        if (marker == 0xDA) {
            layout.scanStart = pos;
            return layout;
        }
        if (marker == 0xD9 || marker == 0xD8) return std::nullopt;
        // TEM and the restart markers stand alone; reading the next two bytes as a length would
        // throw the walk off.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // The length is big-endian and counts its own two bytes but not the marker. With bytes 00
        // 10 it is 16, so the next marker is at pos + 18; a value below 2 could not even cover the
        // field itself.
        const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size()) return std::nullopt;
        layout.segments.push_back({pos, pos + 2 + length, marker});
        pos += 2 + length;
    }
    return std::nullopt;
}

// The tag of `name` in `ifd`, by the names propertiesOfData gives.
std::optional<ExifTag> tagNamed(const std::string& name, ExifIfd ifd) {
    if (ifd == EXIF_IFD_EXIF && name == "FocalLenIn35mmFilm") return static_cast<ExifTag>(0xa405);
    // The GPS dictionary's "Latitude" is looked up as "GPSLatitude".
    const std::string wanted = ifd == EXIF_IFD_GPS ? "GPS" + name : name;
    const unsigned count = exif_tag_table_count();
    for (unsigned i = 0; i < count; ++i) {
        const char* tableName = exif_tag_table_get_name(i);
        if (!tableName || wanted != tableName) continue;
        const ExifTag tag = exif_tag_table_get_tag(i);
        // IFDs reuse tag numbers: 0x0001 is GPSLatitudeRef in the GPS IFD and
        // InteroperabilityIndex in the interoperability one. Asking for the number's name in the
        // wanted IFD rejects a name that belongs elsewhere.
        const char* inIfd = exif_tag_get_name_in_ifd(tag, ifd);
        if (inIfd && wanted == inIfd) return tag;
    }
    return std::nullopt;
}

// The format and number of components of the GPS entries, whose tag numbers other IFDs reuse.
std::optional<std::pair<ExifFormat, unsigned>> gpsFormat(const std::string& name) {
    // setEntry takes only the format from this table; the number of components written follows
    // from the value itself.
    static const std::pair<const char*, std::pair<ExifFormat, unsigned>> kFormats[] = {
        {"VersionID", {EXIF_FORMAT_BYTE, 4}},        {"LatitudeRef", {EXIF_FORMAT_ASCII, 0}},
        {"Latitude", {EXIF_FORMAT_RATIONAL, 3}},     {"LongitudeRef", {EXIF_FORMAT_ASCII, 0}},
        {"Longitude", {EXIF_FORMAT_RATIONAL, 3}},    {"AltitudeRef", {EXIF_FORMAT_BYTE, 1}},
        {"Altitude", {EXIF_FORMAT_RATIONAL, 1}},     {"TimeStamp", {EXIF_FORMAT_RATIONAL, 3}},
        {"DateStamp", {EXIF_FORMAT_ASCII, 0}},       {"DOP", {EXIF_FORMAT_RATIONAL, 1}},
        {"SpeedRef", {EXIF_FORMAT_ASCII, 0}},        {"Speed", {EXIF_FORMAT_RATIONAL, 1}},
        {"TrackRef", {EXIF_FORMAT_ASCII, 0}},        {"Track", {EXIF_FORMAT_RATIONAL, 1}},
        {"ImgDirectionRef", {EXIF_FORMAT_ASCII, 0}}, {"ImgDirection", {EXIF_FORMAT_RATIONAL, 1}},
        {"MapDatum", {EXIF_FORMAT_ASCII, 0}},        {"Status", {EXIF_FORMAT_ASCII, 0}},
        {"MeasureMode", {EXIF_FORMAT_ASCII, 0}},     {"Satellites", {EXIF_FORMAT_ASCII, 0}},
    };
    for (const auto& [key, format] : kFormats) {
        if (name == key) return format;
    }
    return std::nullopt;
}

// Numbers of a value: a number, a text holding one, or an array of them.
std::optional<std::vector<double>> numbersOf(const QRLValue& value) {
    std::vector<double> numbers;
    // Appends one scalar to the list, or reports failure. Arrays and objects fail, so a nested
    // array makes the whole value unusable.
    const auto one = [&](const QRLValue& v) {
        if (v.is_number()) {
            numbers.push_back(v.get<double>());
            return true;
        }
        if (v.is_boolean()) {
            numbers.push_back(v.get<bool>() ? 1 : 0);
            return true;
        }
        if (v.is_string()) {
            const std::string& text = v.get_ref<const std::string&>();
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            // The whole text must be a number: "2.8" is accepted and "12mm" is not. The empty text
            // needs its own test, because strtod stops at its terminating zero and it would
            // otherwise pass as 0.
            if (text.empty() || *end != 0 || !std::isfinite(d)) return false;
            numbers.push_back(d);
            return true;
        }
        return false;
    };
    if (value.is_array()) {
        for (const auto& v : value) {
            if (!one(v)) return std::nullopt;
        }
    } else if (!one(value)) {
        return std::nullopt;
    }
    // An empty array counts as no numbers. Values that were numbers already have not been tested
    // for being finite, and NaN would pass through the clamps in encodedValue into undefined
    // integer casts.
    if (numbers.empty() ||
        !std::all_of(numbers.begin(), numbers.end(), [](double d) { return std::isfinite(d); }))
        return std::nullopt;
    return numbers;
}

// The numbers a GPS entry is written with: degrees become degrees, minutes and seconds, a time
// of day "HH:mm:ss.SSSSSS" hours, minutes and seconds.
std::optional<std::vector<double>> gpsNumbers(const std::string& name, const QRLValue& value) {
    if (name == "TimeStamp" && value.is_string()) {
        int h = 0, m = 0;
        double sec = 0;
        // All three fields must be parsed: "09:05:07.25" gives 9, 5 and 7.25, while "09:05" gives
        // none.
        if (std::sscanf(value.get_ref<const std::string&>().c_str(), "%d:%d:%lf", &h, &m, &sec) !=
            3)
            return std::nullopt;
        return std::vector<double>{static_cast<double>(h), static_cast<double>(m), sec};
    }
    auto numbers = numbersOf(value);
    // Only a single number is taken as decimal degrees; an array of three is taken as already
    // split and goes through unchanged.
    if (numbers && numbers->size() == 1 &&
        (name == "Latitude" || name == "Longitude" || name == "DestLatitude" ||
         name == "DestLongitude")) {
        // The reverse of the reading in gpsDictionaryOf: 48.5125 leaves 0.5125 × 60 = 30.75
        // minutes, hence 30 minutes and 0.75 × 60 = 45 seconds. The absolute value is used because
        // the GPS position is stored in unsigned rationals.
        const double degrees = std::fabs((*numbers)[0]);
        const double whole = std::floor(degrees);
        const double minutes = std::floor((degrees - whole) * 60);
        const double secs = ((degrees - whole) * 60 - minutes) * 60;
        return std::vector<double>{whole, minutes, secs};
    }
    return numbers;
}

// A rational near `d` whose parts fit 32 bits.
std::pair<std::int64_t, std::int64_t> rationalOf(double d, bool isSigned) {
    // The largest numerator the 32-bit field can hold. The signed limit is used for both
    // directions, so numerators stay within ±2147483647.
    const double limit = isSigned ? 2147483647.0 : 4294967295.0;
    if (!isSigned && d < 0) d = 0;
    std::int64_t denominator = 1;
    // Tries powers of ten until the product is whole to within 1e-9, the denominator reaches a
    // million, or another factor of ten would overflow the numerator. 2.8 stops at 28/10, and a
    // third ends as 333333/1000000.
    while (denominator < 1000000 && std::fabs(d * denominator * 10) <= limit &&
           std::fabs(d * denominator - std::round(d * denominator)) > 1e-9)
        denominator *= 10;
    // The loop does not shrink a number that is too large from the start, so the clamp does: 5e9
    // unsigned becomes 4294967295/1.
    const double numerator =
        std::clamp(std::round(d * denominator), isSigned ? -limit : 0.0, limit);
    return {static_cast<std::int64_t>(numerator), denominator};
}

// The bytes of a value in `format`; none when the value does not fit the format.
std::optional<std::vector<unsigned char>> encodedValue(ExifFormat format, ExifByteOrder order,
                                                       const std::vector<double>* numbers,
                                                       const QRLValue& value,
                                                       unsigned& components) {
    std::vector<unsigned char> bytes;
    // Text goes out byte for byte and does not need numbers, which may be null here. A number
    // given for an ASCII tag is written as its printed form; other kinds of value are refused.
    if (format == EXIF_FORMAT_ASCII || (format == EXIF_FORMAT_UNDEFINED && value.is_string())) {
        std::string text;
        if (value.is_string()) {
            text = value.get<std::string>();
        } else if (value.is_number()) {
            text = value.dump();
        } else {
            return std::nullopt;
        }
        bytes.assign(text.begin(), text.end());
        // ASCII values carry a terminating zero that counts as a component, so "N" takes 2 bytes;
        // UNDEFINED text such as "0230" stays at 4.
        if (format == EXIF_FORMAT_ASCII) bytes.push_back(0);
        components = static_cast<unsigned>(bytes.size());
        return bytes;
    }
    // Every remaining format is numeric, so a value numbersOf could not turn into numbers ends
    // here.
    if (!numbers) return std::nullopt;
    const unsigned size = exif_format_get_size(format);
    if (size == 0) return std::nullopt;
    components = static_cast<unsigned>(numbers->size());
    bytes.resize(static_cast<std::size_t>(size) * components);
    for (std::size_t i = 0; i < numbers->size(); ++i) {
        unsigned char* p = bytes.data() + i * size;
        const double d = (*numbers)[i];
        // Each number is clamped before its cast, since converting an out-of-range double to an
        // integer is undefined. 70000 for a SHORT is written as 65535, and fractions are cut off,
        // so 2.7 becomes 2.
        switch (format) {
            case EXIF_FORMAT_BYTE:
            case EXIF_FORMAT_UNDEFINED:
                *p = static_cast<unsigned char>(std::clamp(d, 0.0, 255.0));
                break;
            case EXIF_FORMAT_SBYTE:
                *p = static_cast<unsigned char>(
                    static_cast<signed char>(std::clamp(d, -128.0, 127.0)));
                break;
            case EXIF_FORMAT_SHORT:
                exif_set_short(p, order, static_cast<ExifShort>(std::clamp(d, 0.0, 65535.0)));
                break;
            case EXIF_FORMAT_SSHORT:
                exif_set_sshort(p, order,
                                static_cast<ExifSShort>(std::clamp(d, -32768.0, 32767.0)));
                break;
            case EXIF_FORMAT_LONG:
                exif_set_long(p, order, static_cast<ExifLong>(std::clamp(d, 0.0, 4294967295.0)));
                break;
            case EXIF_FORMAT_SLONG:
                exif_set_slong(p, order,
                               static_cast<ExifSLong>(std::clamp(d, -2147483648.0, 2147483647.0)));
                break;
            case EXIF_FORMAT_RATIONAL: {
                const auto [n, q] = rationalOf(d, false);
                exif_set_rational(p, order, {static_cast<ExifLong>(n), static_cast<ExifLong>(q)});
                break;
            }
            case EXIF_FORMAT_SRATIONAL: {
                const auto [n, q] = rationalOf(d, true);
                exif_set_srational(p, order,
                                   {static_cast<ExifSLong>(n), static_cast<ExifSLong>(q)});
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return bytes;
}

// The format a new entry of `tag` gets: the one the EXIF standard gives the tag, else by value.
ExifFormat defaultFormat(ExifMem* mem, ExifContent* content, ExifTag tag, const QRLValue& value) {
    ExifEntry* probe = exif_entry_new_mem(mem);
    ExifFormat format = static_cast<ExifFormat>(0);
    if (probe) {
        // The probe must sit in the IFD while it is initialised, because libexif does nothing for
        // an entry without a parent. It is taken out again at once, so the data is left as it was
        // found.
        exif_content_add_entry(content, probe);
        exif_entry_initialize(probe, tag);
        format = probe->format;
        exif_content_remove_entry(content, probe);
        exif_entry_unref(probe);
    }
    // Without a probe, or with its format still 0, the value decides: 2.5 gives SRATIONAL, -3
    // SLONG and 7 LONG. An array is judged by its first element alone.
    if (format != 0) return format;
    if (value.is_string()) return EXIF_FORMAT_ASCII;
    const QRLValue& first = value.is_array() && !value.empty() ? value[0] : value;
    if (first.is_number_float()) return EXIF_FORMAT_SRATIONAL;
    if (first.is_number_integer() && first.get<std::int64_t>() < 0) return EXIF_FORMAT_SLONG;
    return EXIF_FORMAT_LONG;
}

// True when the EXIF data holds an entry or a thumbnail.
bool hasContent(const ExifData* exif) {
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        if (exif->ifd[i] && exif->ifd[i]->count > 0) return true;
    }
    // A thumbnail counts too, so data that holds nothing else is still treated as readable and
    // kept.
    return exif->data != nullptr && exif->size > 0;
}

// Sets one entry, replacing an existing one of the same tag. An unknown name or a value that
// cannot be encoded gives false and changes nothing; jpegDataByAddingProperties ignores the
// result, so such properties are passed over and the rest are still written.
bool setEntry(ExifData* exif, ExifMem* mem, ExifIfd ifd, const std::string& name,
              const QRLValue& value) {
    const auto tag = tagNamed(name, ifd);
    if (!tag) return false;
    ExifContent* content = exif->ifd[ifd];
    const ExifByteOrder order = exif_data_get_byte_order(exif);

    ExifFormat format;
    if (ifd == EXIF_IFD_GPS) {
        const auto known = gpsFormat(name);
        format = known ? known->first : defaultFormat(mem, content, *tag, value);
    } else if (ExifEntry* existing = exif_content_get_entry(content, *tag)) {
        // An existing entry keeps its format, so a tag stored as SHORT is not rewritten as LONG
        // just because the new value is a plain integer.
        format = existing->format;
    } else {
        format = defaultFormat(mem, content, *tag, value);
    }
    // No numbers is not yet a failure: a text such as "N" has none, and encodedValue then takes
    // the value itself if the format allows text.
    const auto numbers = ifd == EXIF_IFD_GPS ? gpsNumbers(name, value) : numbersOf(value);
    unsigned components = 0;
    auto bytes = encodedValue(format, order, numbers ? &*numbers : nullptr, value, components);
    // Encoding is finished before the old entry is removed, so an unsuitable value leaves the old
    // one in place.
    if (!bytes || bytes.value().empty()) return false;

    if (ExifEntry* existing = exif_content_get_entry(content, *tag))
        exif_content_remove_entry(content, existing);
    ExifEntry* entry = exif_entry_new_mem(mem);
    if (!entry) return false;
    // The bytes must come from the same allocator as the entry, which frees them through it when
    // its last reference goes.
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, bytes->size()));
    if (!entry->data) {
        exif_entry_unref(entry);
        return false;
    }
    std::memcpy(entry->data, bytes->data(), bytes->size());
    entry->size = static_cast<unsigned>(bytes->size());
    entry->tag = *tag;
    entry->format = format;
    entry->components = components;
    exif_content_add_entry(content, entry);
    // The IFD took its own reference when the entry was added, so this gives up only ours.
    exif_entry_unref(entry);
    return true;
}

}  // namespace

// Gives the JPEG with its EXIF segment rewritten or newly inserted. None is returned for a layout
// that cannot be followed, existing EXIF data that cannot be read, a failed allocation, or a
// result too big for one segment. A failure never yields a partly written picture.
std::optional<QRLData> ImageProperties::jpegDataByAddingProperties(const QRLData& jpeg,
                                                                   const QRLValue& properties) {
    const auto layout = layoutOf(jpeg);
    if (!layout) return std::nullopt;
    const Segment* old = nullptr;
    for (const auto& segment : layout->segments) {
        if (isExifSegment(jpeg, segment)) {
            old = &segment;
            break;
        }
    }

    ExifMem* mem = exif_mem_new_default();
    if (!mem) return std::nullopt;
    ExifData* exif = exif_data_new_mem(mem);
    if (!exif) {
        exif_mem_unref(mem);
        return std::nullopt;
    }
    // Keep what is there as it is: no entries added, repaired or dropped as unknown.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(exif, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    bool usable = true;
    if (old) {
        // The offset skips the marker and length, so libexif sees the data from its "Exif" header
        // on.
        exif_data_load_data(exif, jpeg.data() + old->start + 4,
                            static_cast<unsigned>(old->end - old->start - 4));
        // Data libexif cannot read would be lost by writing ours in its place.
        usable = hasContent(exif);
    } else {
        // Set before any entry is added, because setEntry encodes numbers in the byte order the
        // data has at that moment.
        exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_MOTOROLA);
        exif_data_set_data_type(exif, EXIF_DATA_TYPE_COMPRESSED);
    }

    if (usable && properties.is_object()) {
        const std::pair<const char*, ExifIfd> groups[] = {
            {"{TIFF}", EXIF_IFD_0}, {"{Exif}", EXIF_IFD_EXIF}, {"{GPS}", EXIF_IFD_GPS}};
        for (const auto& [key, ifd] : groups) {
            const auto found = properties.find(key);
            if (found == properties.end() || !found->is_object()) continue;
            for (const auto& [name, value] : found->items()) setEntry(exif, mem, ifd, name, value);
        }
        // Handled after the groups, so a usable top-level orientation wins over one inside {TIFF}.
        if (const auto orientation = properties.find("Orientation");
            orientation != properties.end())
            setEntry(exif, mem, EXIF_IFD_0, "Orientation", *orientation);
    }

    // Nothing to write into a picture without EXIF data: the picture stays as it is.
    if (usable && !old && !hasContent(exif)) {
        exif_data_unref(exif);
        exif_mem_unref(mem);
        return jpeg;
    }

    std::optional<QRLData> result;
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    if (usable) exif_data_save_data(exif, &saved, &savedSize);
    // The segment's length field counts itself and must fit 16 bits.
    if (saved && savedSize > 0 && savedSize + 2 <= 0xFFFF) {
        QRLData out;
        out.reserve(jpeg.size() + savedSize + 4);
        out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
        // Writes marker, big-endian length and data; libexif's output already starts with the
        // "Exif" header. For 300 saved bytes the length is 302, written as 01 2E.
        const auto appendExif = [&] {
            out.push_back(0xFF);
            out.push_back(0xE1);
            out.push_back(static_cast<std::uint8_t>((savedSize + 2) >> 8));
            out.push_back(static_cast<std::uint8_t>((savedSize + 2) & 0xFF));
            out.insert(out.end(), saved, saved + savedSize);
        };
        bool written = false;
        for (const auto& segment : layout->segments) {
            // The first EXIF segment found is replaced where it stands, so the order of the
            // segments is kept. Comparing addresses works because old points into this same
            // vector.
            if (&segment == old) {
                appendExif();
                written = true;
                continue;
            }
            // A new EXIF segment goes after the leading JFIF segments, as readers expect it.
            if (!written && !old && segment.marker != 0xE0) {
                appendExif();
                written = true;
            }
            out.insert(out.end(), jpeg.begin() + segment.start, jpeg.begin() + segment.end);
        }
        // Reached unwritten only when there was no EXIF segment and nothing but JFIF segments, or
        // none at all, came before the scan.
        if (!written) appendExif();
        // Everything from the scan marker to the end is copied byte for byte, so the picture is
        // not compressed again.
        out.insert(out.end(), jpeg.begin() + layout->scanStart, jpeg.end());
        result = std::move(out);
    }
    // The saved buffer goes back to the allocator it came from, so our reference to that allocator
    // is released last.
    if (saved) exif_mem_free(mem, saved);
    exif_data_unref(exif);
    exif_mem_unref(mem);
    return result;
}

}  // namespace Platform
