#pragma once
// Builds the APP1 segment that carries a photo's EXIF data (a big-endian TIFF structure with
// IFD0 and the Exif sub-IFD) from an image-properties dictionary of the platform's form
// ("{TIFF}" and "{Exif}" sub-dictionaries), and splices such a segment into JPEG bytes in place
// of their APP1 segment. The segment is built as text of lowercase hexadecimal digits, two per
// byte; only the splice turns it into bytes. Rationals are approximated by continued fractions.
//
// Values that the segment cannot hold are refused rather than written wrongly: an entry whose
// value does not fit its field (a SHORT outside 0–65535, a LONG outside 0–4294967295, a
// RATIONAL that is negative, not finite or of 2^31 or more, a text with a character above 255,
// a text whose length disagrees with a fixed count, a value of the wrong kind) is left out, and
// a segment longer than its 16-bit length field allows is not made at all.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/QRLValue.h"

class QRLJpegHeaderWriter {
  public:
    /// One row of a tag table: the tag as four hexadecimal digits, the TIFF format code, the
    /// component count (0 = computed from the value) and an optional suffix of value digits.
    struct TagFormat {
        std::string tag;
        int format = 0;
        std::uint32_t count = 0;
        std::optional<std::string> suffix;
    };
    using TagFormatDict = std::map<std::string, TagFormat>;  // property key → row

    struct Rational {
        std::int32_t numerator = 0;
        std::int32_t denominator = 1;
    };
    struct UnsignedRational {
        std::uint32_t numerator = 0;
        std::uint32_t denominator = 1;
        std::string digits;  // numerator then denominator, eight digits each
    };

    /// A writer with the two tag tables.
    QRLJpegHeaderWriter();

    const TagFormatDict IFD0TagFormatDict;
    const TagFormatDict SubIFDTagFormatDict;

    /// The whole APP1 segment, marker included, as hexadecimal text; none when it would be
    /// longer than its length field can say.
    std::optional<std::string> createExifAPP1(const QRLValue& properties) const;

    /// One IFD block (count, entries, next-IFD field, data block) of the `data` keys that
    /// `table` knows, in ascending tag order. `offset` is the running TIFF offset: passed in
    /// and moved past the block's data (for IFD0, to where the sub-IFD starts).
    std::string createExifIFDFromDict(const QRLValue& data, const TagFormatDict& table, bool isIFD0,
                                      std::uint64_t& offset) const;

    /// An entry's tag, format and count as 16 digits; none without a row, or when the count
    /// must come from a value that has no length.
    std::optional<std::string> createIFDElement(const std::string& key, const TagFormat* row,
                                                const QRLValue& value) const;

    /// The value's digits for the row's format (ASCII, SHORT, LONG, RATIONAL); none for another
    /// format or a value the field cannot hold.
    std::optional<std::string> createIFDElementDataWithFormat(const TagFormat* row,
                                                              const QRLValue& value) const;

    /// Appends the "ExifOffset" entry (tag 8769, LONG, one component) pointing at `offset`.
    void appendExifOffsetTagTo(std::string& entries, std::uint64_t offset) const;

    /// The JPEG with every APP1 segment met at the start of its marker walk replaced by the
    /// segment spelled by `segmentText`; unchanged when the walk meets no APP1.
    QRLData spliceExifBlockIntoJpeg(const QRLData& jpeg, std::string_view segmentText) const;

    /// `number` as at least `digits` lowercase hexadecimal digits, with leading zeros.
    static std::string formattedHexStringFromDecimalNumber(std::uint64_t number, int digits);
    /// `number` in decimal with leading zeros up to `digits` digits.
    static std::string formatNumberWithLeadingZeroes(std::int64_t number, int digits);
    /// The integer part (toward zero, saturated to 32 bits; 0 for NaN) and the remainder.
    static std::pair<std::int32_t, double> splitDouble(double value);
    /// Appends the continued-fraction terms of `value` to `terms`, stopping at an exact zero
    /// remainder or once `terms` holds more than `horizon` terms.
    static void continuedFraction(double value, std::vector<std::int32_t>& terms, int horizon);
    /// The fraction the terms spell, in 32-bit arithmetic that wraps around.
    static Rational expandContinuedFraction(const std::vector<std::int32_t>& terms);
    static Rational decimalToRational(double value);
    static UnsignedRational decimalToUnsignedRational(double value);
    static std::string formatRationalWithNumerator(std::uint32_t numerator,
                                                   std::uint32_t denominator);
    /// The first two bytes as four digits (fewer when there are fewer bytes).
    static std::string hexStringFromData(std::span<const std::uint8_t> bytes);
    /// The unsigned number spelled by the text's leading hexadecimal digits (after blanks and an
    /// optional "0x"), 0 when there are none, the largest 32-bit value when it is larger.
    static std::uint32_t numericFromHexString(std::string_view text);
};
