/*
 * Builds an Exif APP1 segment as hexadecimal text from a properties dictionary, and puts such a
 * segment into a JPEG where an old one stands. The two directories are written in a fixed order,
 * IFD0 and then the sub-IFD, because a running TIFF offset passes from the first to the second.
 * Each directory matches the properties against a tag table, drops values that cannot be encoded,
 * and moves those longer than four bytes into a block behind its entries. Sizes are measured on
 * the text, two digits to a byte. Splicing turns the text into bytes and copies the picture around
 * them.
 */
#include "Plugins/camera/QRLJpegHeaderWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Platform/Foundation/TextHelpers.h"

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xfffd;

// Bytes per component of the TIFF field types 1–12.
std::uint32_t componentSize(int format) {
    // Index 0 is a filler, so that the type number can index the table directly.
    static constexpr std::uint32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return format >= 1 && format <= 12 ? sizes[format] : 0;
}

// The characters (code points) of UTF-8 text; each byte of an invalid sequence is one
// replacement character.
std::vector<std::uint32_t> characters(std::string_view text) {
    std::vector<std::uint32_t> result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte gives the length of the sequence, 0 if it cannot start one, and the first
        // bits of the code point. For c3 a9 the length is 2 and the result (3 << 6) | 0x29 = 0xe9.
        const auto b = static_cast<unsigned char>(text[i]);
        int length = b < 0x80           ? 1
                     : (b >> 5) == 0x6  ? 2
                     : (b >> 4) == 0xe  ? 3
                     : (b >> 3) == 0x1e ? 4
                                        : 0;
        std::uint32_t cp = length == 1   ? b
                           : length == 2 ? b & 0x1f
                           : length == 3 ? b & 0x0f
                                         : b & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xc0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // The least code point allowed for each length. It refuses overlong forms such as c0 80,
        // which decodes to 0; surrogates and values above 10ffff are refused too.
        const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < least[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) {
            valid = false;
        }
        result.push_back(valid ? cp : kReplacementCharacter);
        // After an invalid sequence only one byte is passed over, so the loop still advances and a
        // valid character right behind the bad byte is found.
        i += valid ? length : 1;
    }
    return result;
}

// The text's UTF-16 code units, which is what a character of the platform's strings is.
std::vector<std::uint32_t> utf16Units(std::string_view text) {
    std::vector<std::uint32_t> units;
    for (std::uint32_t cp : characters(text)) {
        if (cp < 0x10000) {
            units.push_back(cp);
        } else {
            // A code point above ffff takes two units: for 1f600 the difference is f600, which
            // gives d83d and de00.
            units.push_back(0xd800 + ((cp - 0x10000) >> 10));
            units.push_back(0xdc00 + ((cp - 0x10000) & 0x3ff));
        }
    }
    return units;
}

// The integer of a number (floating-point truncated toward zero); none for another kind or a
// number that has no integer value.
std::optional<std::int64_t> integerOf(const QRLValue& v) {
    if (!Platform::isNumber(v)) return std::nullopt;
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies just under 2^63, so the truncated value fits a signed 64-bit integer; NaN
        // and the infinities have none.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    }
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return Platform::integerValue(v);
}

// The digit count is a minimum width: a larger number comes out longer instead of being cut, which
// is why SHORT and LONG values are range-checked before they are formatted.
std::string hexDigits(std::uint64_t number, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(number));
    return buffer;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Each row holds the tag, the TIFF type, the component count and an optional suffix in
// hexadecimal. A count of 0 means that the length is taken from the text itself. Tags must stay
// four lower-case hexadecimal digits, because they are sorted as text and written out as they
// stand.
QRLJpegHeaderWriter::QRLJpegHeaderWriter()
    : IFD0TagFormatDict{
          {"DateTime", {"0132", 2, 20, "00"}},
          {"Make", {"010f", 2, 0, std::nullopt}},
          {"Model", {"0110", 2, 0, std::nullopt}},
          {"Software", {"0131", 2, 0, std::nullopt}},
          {"XResolution", {"011a", 5, 1, std::nullopt}},
          {"YResolution", {"011b", 5, 1, std::nullopt}},
      },
      SubIFDTagFormatDict{
          {"ColorSpace", {"a001", 3, 1, std::nullopt}},
          {"DateTimeDigitized", {"9004", 2, 20, "00"}},
          {"DateTimeOriginal", {"9003", 2, 20, "00"}},
          {"ExposureMode", {"a402", 3, 1, std::nullopt}},
          {"ExposureProgram", {"8822", 3, 1, std::nullopt}},
          {"Flash", {"9209", 3, 1, std::nullopt}},
          {"FocalLenIn35mmFilm", {"a405", 3, 1, std::nullopt}},
          {"MeteringMode", {"9207", 3, 1, std::nullopt}},
          {"PixelXDimension", {"a002", 4, 1, std::nullopt}},
          {"PixelYDimension", {"a003", 4, 1, std::nullopt}},
          {"SceneType", {"a301", 3, 1, std::nullopt}},
          {"SensingMethod", {"a217", 3, 1, std::nullopt}},
          {"WhiteBalance", {"a403", 3, 1, std::nullopt}},
      } {}

std::optional<std::string> QRLJpegHeaderWriter::createExifAPP1(const QRLValue& properties) const {
    static const QRLValue kEmpty = QRLValue::object();
    // Returns a reference, so the empty fallback has to outlive the call. A group that is missing
    // or is no object gives a directory without entries from its table.
    const auto part = [&properties](const char* key) -> const QRLValue& {
        if (!properties.is_object()) return kEmpty;
        const auto it = properties.find(key);
        return it != properties.end() && it->is_object() ? *it : kEmpty;
    };
    // Starts at 0 because IFD0 adds the TIFF header to its addresses itself. The first call leaves
    // the end of IFD0 here, which is where the sub-IFD begins.
    std::uint64_t offset = 0;
    const std::string ifd0 = createExifIFDFromDict(part("{TIFF}"), IFD0TagFormatDict, true, offset);
    const std::string subIfd =
        createExifIFDFromDict(part("{Exif}"), SubIFDTagFormatDict, false, offset);
    // The 16 bytes are the length field itself (2), the identifier (6) and the TIFF header (8);
    // the marker is not counted. With XResolution as the only property, IFD0 takes 38 bytes and
    // the empty sub-IFD 6, so the length is 60, written 003c.
    const std::uint64_t length = ifd0.size() / 2 + subIfd.size() / 2 + 16;
    if (length > 0xffff) return std::nullopt;  // the length field has 16 bits
    return "ffe1" + formattedHexStringFromDecimalNumber(length, 4) + "457869660000" + "4d4d002a" +
           "00000008" + ifd0 + subIfd;
}

std::string QRLJpegHeaderWriter::createExifIFDFromDict(const QRLValue& data,
                                                       const TagFormatDict& table, bool isIFD0,
                                                       std::uint64_t& offset) const {
    // Rows whose keys the data holds, in ascending tag order.
    std::vector<std::pair<const std::string*, const TagFormat*>> rows;
    for (const auto& [key, row] : table) {
        if (data.is_object() && data.contains(key)) rows.emplace_back(&key, &row);
    }
    // TIFF wants the entries of a directory in ascending tag order. With equally long lower-case
    // tags, comparing the text is the same as comparing the numbers.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second->tag < b.second->tag; });

    // An entry is kept only if both its head and its value could be made. This is settled before
    // any address is worked out, since the number of entries decides where the data block begins.
    std::vector<std::pair<std::string, std::string>> kept;  // entry head, value digits
    for (const auto& [key, row] : rows) {
        const QRLValue& value = data.at(*key);
        auto head = createIFDElement(*key, row, value);
        auto digits = createIFDElementDataWithFormat(row, value);
        if (head && digits) kept.emplace_back(std::move(*head), std::move(*digits));
    }

    // With XResolution alone in IFD0, n is 1 and its data lies at 12 + 26 = 38, written 00000026.
    // It is 8 bytes long, so the sub-IFD begins at 46.
    const std::uint64_t n = kept.size();
    // IFD0 leaves room for the count, one more entry ("ExifOffset"), the next-IFD field and the
    // TIFF header; the sub-IFD's offset already lies past the header.
    std::uint64_t address = offset + 12 * n + (isIFD0 ? 26 : 6);
    std::string entries, dataBlock;
    for (const auto& [head, digits] : kept) {
        // Eight digits fill the four-byte value field, so such a value is stored in the entry
        // itself. For a longer one the field holds the TIFF offset of its place in the data block.
        if (digits.size() <= 8) {
            entries += head + digits;
        } else {
            entries += head + formattedHexStringFromDecimalNumber(address, 8);
            dataBlock += digits;
            address += digits.size() / 2;
        }
    }
    std::uint64_t count = n;
    if (isIFD0) {
        // Goes last because its tag, 8769, is above every tag of the IFD0 table. With an offset of
        // 0 on entry, the pointer written here equals address, the end of this directory.
        appendExifOffsetTagTo(entries, entries.size() / 2 + dataBlock.size() / 2 + 26);
        ++count;
    }
    offset = address;
    return formattedHexStringFromDecimalNumber(count, 4) + entries + "00000000" + dataBlock;
}

std::optional<std::string> QRLJpegHeaderWriter::createIFDElement(const std::string& /*key*/,
                                                                 const TagFormat* row,
                                                                 const QRLValue& value) const {
    if (!row) return std::nullopt;
    // A fixed count from the table is written whatever the value is; a text of another length is
    // refused by createIFDElementDataWithFormat, and the entry is then dropped.
    std::uint64_t count = row->count;
    if (count == 0) {
        if (!value.is_string()) return std::nullopt;  // only a text has a length
        count = characters(value.get_ref<const std::string&>()).size() * componentSize(row->format);
    }
    return row->tag + formatNumberWithLeadingZeroes(row->format, 4) +
           formattedHexStringFromDecimalNumber(count, 8);
}

std::optional<std::string> QRLJpegHeaderWriter::createIFDElementDataWithFormat(
    const TagFormat* row, const QRLValue& value) const {
    if (!row) return std::nullopt;
    switch (row->format) {
        case 2: {  // ASCII: one byte per character
            if (!value.is_string()) return std::nullopt;
            std::string digits;
            for (std::uint32_t c : characters(value.get_ref<const std::string&>())) {
                // The replacement character is above ff as well, so a text with invalid UTF-8
                // loses its whole entry.
                if (c > 0xff) return std::nullopt;  // would not fit its byte
                digits += hexDigits(c, 2);
            }
            if (row->suffix) digits += *row->suffix;
            // The suffix is part of the length: a date row asks for 20 bytes, that is 19
            // characters and the closing 00. A text of any other length is refused.
            if (row->count != 0 && digits.size() / 2 != row->count) return std::nullopt;
            // A text under four bytes is filled up on the right, as the value field needs all
            // eight digits: abc becomes 61626300, while the count in the head stays 3.
            if (digits.size() <= 7) digits.resize(8, '0');
            return digits;
        }
        case 3: {  // SHORT, left-justified in the value field
            const auto n = integerOf(value);
            if (!n || *n < 0 || *n > 0xffff) return std::nullopt;
            // The value 6 becomes 00060000.
            return formattedHexStringFromDecimalNumber(static_cast<std::uint64_t>(*n), 4) + "0000";
        }
        case 4: {  // LONG
            const auto n = integerOf(value);
            if (!n || *n < 0 || *n > 0xffffffffLL) return std::nullopt;
            return formattedHexStringFromDecimalNumber(static_cast<std::uint64_t>(*n), 8);
        }
        case 5: {  // RATIONAL
            if (!Platform::isNumber(value)) return std::nullopt;
            const double d = Platform::doubleValue(value);
            // The integer part must fit the numerator; an unsigned rational has no sign.
            if (!std::isfinite(d) || d < 0 || d >= 2147483648.0) return std::nullopt;
            // The value 72 becomes 0000004800000001. These are always sixteen digits, so a
            // rational goes to the data block.
            return decimalToUnsignedRational(d).digits;
        }
        default:
            return std::nullopt;
    }
}

void QRLJpegHeaderWriter::appendExifOffsetTagTo(std::string& entries, std::uint64_t offset) const {
    entries += "8769" + formatNumberWithLeadingZeroes(4, 4) +
               formattedHexStringFromDecimalNumber(1, 8) +
               formattedHexStringFromDecimalNumber(offset, 8);
}

QRLData QRLJpegHeaderWriter::spliceExifBlockIntoJpeg(const QRLData& jpeg,
                                                     std::string_view segmentText) const {
    // The segment's bytes: each full pair of characters read as a hexadecimal number.
    const std::vector<std::uint32_t> units = utf16Units(segmentText);
    QRLData segment;
    segment.reserve(units.size() / 2);
    // A unit outside ASCII becomes a question mark, which ends the number but keeps the later
    // pairs aligned. A last unit without a partner is left out.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const char pair[2] = {units[i] < 0x80 ? static_cast<char>(units[i]) : '?',
                              units[i + 1] < 0x80 ? static_cast<char>(units[i + 1]) : '?'};
        segment.push_back(static_cast<std::uint8_t>(numericFromHexString({pair, 2})));
    }

    QRLData out;
    out.reserve(jpeg.size() + segment.size());
    const std::size_t n = jpeg.size();
    std::size_t p = 0;
    bool found = false;
    // Copies the picture two bytes at a time until the marker ff e1 turns up, then writes the new
    // segment and steps over the old one. The first other pair after that ends the walk, and the
    // remaining bytes are copied in one piece. If no marker is met, the output equals the input.
    while (p + 1 < n) {
        if (jpeg[p] == 0xff && jpeg[p + 1] == 0xe1) {
            out.insert(out.end(), segment.begin(), segment.end());
            if (p + 4 > n) {
                p = n;  // a length field cut off: the old segment runs to the end
            } else {
                // The length field counts its own two bytes but not the marker, hence the extra 2:
                // a field of 0010 moves p on by 18 bytes.
                const std::span<const std::uint8_t> rest(jpeg.data() + p + 2, n - p - 2);
                const std::uint64_t length = numericFromHexString(hexStringFromData(rest));
                // The length comes from the input: never step past its end.
                p = static_cast<std::size_t>(std::min<std::uint64_t>(n, p + length + 2));
            }
            found = true;
        } else if (found) {
            break;
        } else {
            out.push_back(jpeg[p]);
            out.push_back(jpeg[p + 1]);
            p += 2;
        }
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(p), jpeg.end());
    return out;
}

std::string QRLJpegHeaderWriter::formattedHexStringFromDecimalNumber(std::uint64_t number,
                                                                     int digits) {
    // printf takes a negative width as left alignment, so the width is clamped; 16 digits hold any
    // 64-bit number.
    return hexDigits(number, std::clamp(digits, 0, 16));
}

// Writes decimal digits into text that is read as hexadecimal. The two agree only up to 9, which
// is enough for the field types used here, 2 to 5.
std::string QRLJpegHeaderWriter::formatNumberWithLeadingZeroes(std::int64_t number, int digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", std::clamp(digits, 0, 20),
                  static_cast<long long>(number));
    return buffer;
}

std::pair<std::int32_t, double> QRLJpegHeaderWriter::splitDouble(double value) {
    std::int32_t whole = 0;
    // Converting NaN or a value outside the 32-bit range to an integer is undefined in C++, so
    // these cases are handled first. After clamping, the excess stays in the remainder, which can
    // then be 1 or more.
    if (std::isnan(value)) {
        whole = 0;
    } else if (value >= 2147483647.0) {
        whole = std::numeric_limits<std::int32_t>::max();
    } else if (value <= -2147483648.0) {
        whole = std::numeric_limits<std::int32_t>::min();
    } else {
        whole = static_cast<std::int32_t>(value);  // toward zero
    }
    return {whole, value - whole};
}

// The size is tested after the term is added, so a horizon of 8 allows nine terms. This limit ends
// the loop for values whose remainder does not reach 0. For 2.5 the terms are 2 and 2.
void QRLJpegHeaderWriter::continuedFraction(double value, std::vector<std::int32_t>& terms,
                                            int horizon) {
    // Iterative form of: append the integer part; go on with 1 / remainder while there is one
    // and the list holds at most `horizon` terms.
    for (;;) {
        const auto [whole, remainder] = splitDouble(value);
        terms.push_back(whole);
        if (remainder == 0 || terms.size() > static_cast<std::size_t>(std::max(horizon, 0))) return;
        value = 1 / remainder;
    }
}

// Folds the list from its last term to its first. For 2 and 2 it starts with 2/1, then takes 2 * 2
// + 1 = 5 over the old numerator 2, giving 5/2. An empty list stands for 0/1.
QRLJpegHeaderWriter::Rational QRLJpegHeaderWriter::expandContinuedFraction(
    const std::vector<std::int32_t>& terms) {
    if (terms.empty()) return {0, 1};
    // Unsigned arithmetic wraps by definition, with the digits of 32-bit two's complement.
    std::uint32_t numerator = static_cast<std::uint32_t>(terms.back());
    std::uint32_t denominator = 1;
    for (std::size_t i = terms.size() - 1; i-- > 0;) {
        const std::uint32_t next = static_cast<std::uint32_t>(terms[i]) * numerator + denominator;
        denominator = numerator;
        numerator = next;
    }
    return {static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)};
}

QRLJpegHeaderWriter::Rational QRLJpegHeaderWriter::decimalToRational(double value) {
    std::vector<std::int32_t> terms;
    continuedFraction(value, terms, 8);
    return expandContinuedFraction(terms);
}

QRLJpegHeaderWriter::UnsignedRational QRLJpegHeaderWriter::decimalToUnsignedRational(double value) {
    const Rational r = decimalToRational(value);
    // The casts keep the 32 bits, so a numerator of 2^31 or more, held as a negative signed
    // number, is printed with its unsigned value.
    const auto numerator = static_cast<std::uint32_t>(r.numerator);
    const auto denominator = static_cast<std::uint32_t>(r.denominator);
    return {numerator, denominator, formatRationalWithNumerator(numerator, denominator)};
}

// The 32-bit parameters limit each half to eight digits even where long has 64 bits, so the text
// is 16 characters and fits the buffer.
std::string QRLJpegHeaderWriter::formatRationalWithNumerator(std::uint32_t numerator,
                                                             std::uint32_t denominator) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%08lx%08lx", static_cast<unsigned long>(numerator),
                  static_cast<unsigned long>(denominator));
    return buffer;
}

// Takes two bytes at most, the size of a segment's length field; a shorter input gives fewer
// digits.
std::string QRLJpegHeaderWriter::hexStringFromData(std::span<const std::uint8_t> bytes) {
    return Platform::hexString(bytes.first(std::min<std::size_t>(2, bytes.size())));
}

// Skips leading blanks and an optional 0x, then reads up to the first character that is no
// hexadecimal digit. Text without digits gives 0, and a number too large for 32 bits gives
// ffffffff.
std::uint32_t QRLJpegHeaderWriter::numericFromHexString(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        Platform::hexDigitValue(text[i + 2]) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    for (; i < text.size() && Platform::hexDigitValue(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<std::uint64_t>(Platform::hexDigitValue(text[i]));
        // Pinned one above the 32-bit maximum after each digit, so the 64-bit value cannot
        // overflow however long the text is.
        if (value > 0xffffffffULL) value = 0x100000000ULL;  // saturates below
    }
    return value > 0xffffffffULL ? 0xffffffffu : static_cast<std::uint32_t>(value);
}
