/*
 * Checks the writer's output digit by digit and then in a real photo. createExifAPP1 turns a
 * property tree with "{TIFF}" and "{Exif}" parts into an APP1 segment spelled in hex digits, or
 * into nothing when the segment would be too long; spliceExifBlockIntoJpeg puts such digits, as
 * bytes, in place of the APP1 segments it meets in a JPEG. Other tests pin the static number
 * helpers, and the last one sends a spliced photo through the image decoder and the property
 * reader. Sizes in digits are twice the sizes in bytes, and value offsets count from the 4d4d
 * byte-order mark, not from the marker.
 */
#include "Plugins/camera/QRLJpegHeaderWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageProperties.h"

namespace {

// One object can serve the tests because both member calls made on it, createExifAPP1 and
// spliceExifBlockIntoJpeg, are const; the number helpers are static and need no object.
const QRLJpegHeaderWriter writer;

// Builds the two-part tree that createExifAPP1 reads. Leaving out the second argument gives an
// empty "{Exif}" object, so the sub-IFD is still written, with a count of zero.
QRLValue properties(QRLValue tiff, QRLValue exif = QRLValue::object()) {
    return QRLValue{{"{TIFF}", std::move(tiff)}, {"{Exif}", std::move(exif)}};
}

// The IFD0 entries of a segment holding only IFD0 rows: the digits after the 36 of marker,
// length and headers and the 4 of the entry count.
std::string ifd0Entries(const std::string& segment) {
    return segment.substr(40);
}

// Takes ints so that hex literals and small numbers can be mixed without casts; each one is cut to
// its low eight bits.
QRLData bytes(std::initializer_list<int> list) {
    QRLData out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

}  // namespace

TEST(QRLJpegHeaderWriter, MakeResolutionAndColourSpaceSegment) {
    const auto segment = writer.createExifAPP1(
        properties({{"Make", "Sony"}, {"XResolution", 72}}, {{"ColorSpace", 1}}));
    ASSERT_TRUE(segment);
    // IFD0 takes 8 header bytes, 2 for the count, 3 × 12 for the rows and 4 for the next-IFD link,
    // so its data block starts at 50 (0x32). The 8-byte rational 72/1 goes there and pushes the
    // sub-IFD to 58 (0x3a). "Sony" takes no room in the block because four bytes fit in the row
    // itself.
    EXPECT_EQ(*segment,
              "ffe100544578696600004d4d002a00000008"
              "0003010f000200000004536f6e79011a0005000000010000003287690004000000010000003a"
              "000000000000004800000001"
              "0001a0010003000000010001000000000000");
    // The length field 0x54 is 84 and counts itself but not the two marker bytes, hence 86 bytes
    // in all.
    EXPECT_EQ(segment->size(), 86u * 2);
}

TEST(QRLJpegHeaderWriter, DateSegment) {
    const auto segment = writer.createExifAPP1(properties({{"DateTime", "2016:01:02 03:04:05"}}));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->substr(4, 4), "0048");  // length 72
    EXPECT_EQ(segment->size(), 74u * 2);
    // With two rows the data block starts at 8 + 2 + 24 + 4 = 38 (0x26). The date's count is 0x14,
    // 20 bytes with its closing zero, so the sub-IFD follows at 58 (0x3a).
    EXPECT_EQ(segment->substr(36),
              "0002"  // two entries
              "01320002000000140000002687690004000000010000003a"
              "00000000"
              "323031363a30313a30322030333a30343a303500"  // 20 bytes, the last one zero
              "000000000000");                            // the empty sub-IFD
}

TEST(QRLJpegHeaderWriter, TextValues) {
    struct Case {
        QRLValue make;
        std::string entry;  // the first IFD0 entry
    };
    // Each row is 24 digits: tag, type, count, then the value or its offset. The count is the
    // number of characters without a closing zero, unlike the date's, and a value of up to four
    // bytes is padded on the right instead of being moved to the data block.
    const Case cases[] = {
        {"HP", "010f00020000000248500000"},     // inline, filled with zero digits
        {"Sony", "010f000200000004536f6e79"},   // exactly four bytes, inline
        {"Apple", "010f00020000000500000026"},  // five bytes in the data block at 38
        {"", "010f00020000000000000000"},
        {"\xC3\xA9t\xC3\xA9", "010f000200000003e974e900"},  // characters, not UTF-8 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto segment = writer.createExifAPP1(properties({{"Make", c.make}}));
        ASSERT_TRUE(segment);
        EXPECT_EQ(ifd0Entries(*segment).substr(0, 24), c.entry);
    }
    const auto apple = writer.createExifAPP1(properties({{"Make", "Apple"}}));
    // The four zero bytes of the next-IFD link come directly before the data block, so finding
    // them joined to the text shows that the value really lies at offset 38.
    EXPECT_NE(apple->find("00000000"
                          "4170706c65"),
              std::string::npos);
}

TEST(QRLJpegHeaderWriter, SubIfdValuesOfEachFormat) {
    // The input starts with PixelXDimension, but the rows must come out by rising tag number, so
    // Flash (9209) is first. The values also cover conversion: true becomes 1 and 1.9 is cut to 1,
    // not rounded to 2.
    const auto segment = writer.createExifAPP1(properties(
        QRLValue::object(),
        {{"PixelXDimension", 4032}, {"Flash", 16}, {"WhiteBalance", true}, {"SceneType", 1.9}}));
    ASSERT_TRUE(segment);
    // IFD0 holds only "ExifOffset", pointing at 26; the sub-IFD's entries in tag order.
    EXPECT_EQ(segment->substr(36),
              "0001"
              "87690004000000010000001a"
              "00000000"
              "0004"
              "920900030000000100100000"
              "a00200040000000100000fc0"
              "a30100030000000100010000"
              "a40300030000000100010000"
              "00000000");
}

TEST(QRLJpegHeaderWriter, LeavesOutKeysAndValuesItCannotWrite) {
    const QRLValue refused[] = {
        {{"ColorSpace", 65536}},
        {{"ColorSpace", -1}},
        {{"ColorSpace", "1"}},  // a text where a number belongs
        {{"PixelXDimension", -5}},
        {{"PixelXDimension", 4294967296LL}},
        {{"DateTimeOriginal", "2016:01:02"}},  // shorter than its fixed count
        {{"DateTimeOriginal", "2016:01:02 03:04:05 and more"}},
    };
    for (const QRLValue& exif : refused) {
        SCOPED_TRACE(exif.dump());
        const auto segment = writer.createExifAPP1(properties(QRLValue::object(), exif));
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->substr(segment->size() - 12), "000000000000");  // no sub-IFD entry
    }
    // A value that cannot be written costs only its own row; the segment is still made. 3e9 is
    // refused although it would fit in 32 unsigned bits, and NaN is refused rather than turned
    // into zero.
    const QRLValue refusedInIfd0[] = {
        {{"Make",
          "\xE2\x82\xAC"
          "uro"}},  // a character above 255
        {{"Make", 5}},
        {{"XResolution", -72}},
        {{"XResolution", std::numeric_limits<double>::quiet_NaN()}},
        {{"XResolution", 3e9}},
        {{"Orientation", 6}},  // not a row of the table
    };
    for (const QRLValue& tiff : refusedInIfd0) {
        SCOPED_TRACE(tiff.dump());
        const auto segment = writer.createExifAPP1(properties(tiff));
        ASSERT_TRUE(segment);
        // These digits are the IFD0 row count. One written row would make it 0002, since the
        // "ExifOffset" row is present in any case.
        EXPECT_EQ(segment->substr(36, 4), "0001");  // "ExifOffset" only
    }
    // Values that do fit their fields at the edges.
    EXPECT_NE(writer.createExifAPP1(properties(QRLValue::object(), {{"ColorSpace", 65535}}))
                  ->find("a001000300000001ffff0000"),
              std::string::npos);
    EXPECT_NE(
        writer.createExifAPP1(properties(QRLValue::object(), {{"PixelYDimension", 4294967295LL}}))
            ->find("a003000400000001ffffffff"),
        std::string::npos);
}

TEST(QRLJpegHeaderWriter, NoSegmentLongerThanItsLengthField) {
    // Length = 52 + the make's bytes: 65483 of them give the largest length, 65535.
    const auto largest = writer.createExifAPP1(properties({{"Make", std::string(65483, 'x')}}));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->substr(4, 4), "ffff");
    EXPECT_FALSE(writer.createExifAPP1(properties({{"Make", std::string(65484, 'x')}})));
}

TEST(QRLJpegHeaderWriter, MissingOrForeignPartsGiveOnlyTheExifOffset) {
    // An empty tree, a bare text, and parts of the wrong kind are all read as having no entries.
    // The result is the smallest segment: length 0x28, or 40, with the sub-IFD at 26 (0x1a).
    for (const QRLValue& props : {QRLValue::object(), QRLValue("text"),
                                  QRLValue{{"{TIFF}", 3}, {"{Exif}", QRLValue::array()}}}) {
        EXPECT_EQ(writer.createExifAPP1(props),
                  "ffe100284578696600004d4d002a00000008"
                  "0001"
                  "87690004000000010000001a"
                  "00000000"
                  "0000"
                  "00000000");
    }
}

TEST(QRLJpegHeaderWriter, Rationals) {
    struct Case {
        double value;
        std::uint32_t numerator, denominator;
    };
    // The fractions are expected in lowest terms. 2.5 has the continued fraction 2 + 1/2, which
    // gives 5/2, and 0.75 has 0 + 1/(1 + 1/3), which gives 3/4. Zero needs the denominator 1, not
    // 0.
    const Case cases[] = {{72, 72, 1}, {2.5, 5, 2},   {1.25, 5, 4}, {0.1, 1, 10},
                          {0, 0, 1},   {300, 300, 1}, {0.75, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto r = QRLJpegHeaderWriter::decimalToUnsignedRational(c.value);
        EXPECT_EQ(r.numerator, c.numerator);
        EXPECT_EQ(r.denominator, c.denominator);
        // The digits are the numerator and the denominator as eight hex digits each, so the text
        // must agree with the two numbers returned beside it.
        EXPECT_EQ(r.digits,
                  QRLJpegHeaderWriter::formatRationalWithNumerator(c.numerator, c.denominator));
    }
    EXPECT_EQ(QRLJpegHeaderWriter::decimalToUnsignedRational(72).digits, "0000004800000001");
}

TEST(QRLJpegHeaderWriter, ContinuedFractionStopsOnlyAtZeroOrTheHorizon) {
    std::vector<std::int32_t> terms;
    // The horizon of 8 counts the terms after the whole part, hence nine in all. Only the first
    // five are compared by value.
    QRLJpegHeaderWriter::continuedFraction(M_PI, terms, 8);
    ASSERT_EQ(terms.size(), 9u);
    EXPECT_EQ(std::vector<std::int32_t>(terms.begin(), terms.begin() + 5),
              (std::vector<std::int32_t>{3, 7, 15, 1, 292}));
    terms.clear();
    // 2.5 leaves 0.5, whose reciprocal is 2 with nothing left over, so the expansion ends after
    // two terms, long before the horizon.
    QRLJpegHeaderWriter::continuedFraction(2.5, terms, 8);
    EXPECT_EQ(terms, (std::vector<std::int32_t>{2, 2}));

    using Pair = std::pair<std::int32_t, double>;
    // The split cuts toward zero and both parts keep the sign. Whole parts outside 32 bits are
    // clamped to the nearest limit, and NaN gives 0, so the conversion to an integer stays
    // defined.
    EXPECT_EQ(QRLJpegHeaderWriter::splitDouble(-2.75), (Pair{-2, -0.75}));
    EXPECT_EQ(QRLJpegHeaderWriter::splitDouble(1e10).first, 2147483647);
    EXPECT_EQ(QRLJpegHeaderWriter::splitDouble(-1e10).first, -2147483647 - 1);
    EXPECT_EQ(QRLJpegHeaderWriter::splitDouble(NAN).first, 0);
}

TEST(QRLJpegHeaderWriter, ExpansionWrapsAroundIn32Bits) {
    using R = QRLJpegHeaderWriter::Rational;
    const auto expand = [](std::vector<std::int32_t> terms) {
        const R r = QRLJpegHeaderWriter::expandContinuedFraction(terms);
        return std::pair{r.numerator, r.denominator};
    };
    EXPECT_EQ(expand({7}), (std::pair{7, 1}));
    // Worked from the last term back: 2 + 1/3 is 7/3, and 1 + 3/7 is 10/7.
    EXPECT_EQ(expand({1, 2, 3}), (std::pair{10, 7}));
    // 2147483647 × 2 + 1 = 2^32 − 1, which is −1 in 32 bits.
    EXPECT_EQ(expand({2147483647, 2}), (std::pair{-1, 2}));
    // 65536 × 65536 + 1 wraps to 1.
    EXPECT_EQ(expand({65536, 65536}), (std::pair{1, 65536}));
}

TEST(QRLJpegHeaderWriter, NumberAndByteFormatting) {
    EXPECT_EQ(QRLJpegHeaderWriter::formattedHexStringFromDecimalNumber(84, 4), "0054");
    // The width is a minimum: a longer number keeps its digits and is not cut, so a caller that
    // needs exactly four must check the range first.
    EXPECT_EQ(QRLJpegHeaderWriter::formattedHexStringFromDecimalNumber(0x12345, 4), "12345");
    EXPECT_EQ(QRLJpegHeaderWriter::formatNumberWithLeadingZeroes(5, 4), "0005");
    EXPECT_EQ(QRLJpegHeaderWriter::formatRationalWithNumerator(0xffffffff, 1), "ffffffff00000001");
    const QRLData two = bytes({0x00, 0x10, 0xff});
    // At most two bytes are read, so the third byte, ff, does not appear; a span of one byte gives
    // two digits.
    EXPECT_EQ(QRLJpegHeaderWriter::hexStringFromData(two), "0010");
    EXPECT_EQ(QRLJpegHeaderWriter::hexStringFromData(std::span(two).subspan(2)), "ff");
    EXPECT_EQ(QRLJpegHeaderWriter::numericFromHexString("0010"), 16u);
    // Reading skips leading blanks and a 0x prefix, accepts both cases and stops at the first
    // character that is not a hex digit. No digits at all give 0, and more than 32 bits give the
    // largest value instead of wrapping.
    EXPECT_EQ(QRLJpegHeaderWriter::numericFromHexString("FFe1zz"), 0xffe1u);
    EXPECT_EQ(QRLJpegHeaderWriter::numericFromHexString(" 0x1f"), 31u);
    EXPECT_EQ(QRLJpegHeaderWriter::numericFromHexString("zz"), 0u);
    EXPECT_EQ(QRLJpegHeaderWriter::numericFromHexString("123456789"), 0xffffffffu);
}

TEST(QRLJpegHeaderWriter, SpliceWalk) {
    const QRLData old14(14, 0xaa);
    // Puts the 14 filler bytes between head and tail. A head that ends in the length 0x0010 then
    // describes them exactly, since 16 is the 2 length bytes plus 14.
    const auto withOld = [&](QRLData head, QRLData tail) {
        head.insert(head.end(), old14.begin(), old14.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::string e = "ffe10004abcd";
    const QRLData eBytes = bytes({0xff, 0xe1, 0x00, 0x04, 0xab, 0xcd});
    const auto cat = [](std::initializer_list<QRLData> parts) {
        QRLData out;
        for (const QRLData& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        QRLData jpeg;
        std::string segment;
        QRLData expected;
    };
    // Starts with a marker other than APP1 and declares 0x43 bytes, far more than follow. It is
    // expected back unchanged, so the walk must not act on the length of such a segment.
    const QRLData tail = bytes({0xff, 0xdb, 0x00, 0x43, 0x01});
    // The walk looks at byte pairs from the start, which is why an ff e1 at an odd position stays.
    // A met segment is dropped by its declared length: in the fifth case marker and length take
    // four bytes, and the lone 0x55 after them is still copied.
    const Case cases[] = {
        {"replaces the APP1 after the start of image",
         withOld(bytes({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x10}), tail), e,
         cat({bytes({0xff, 0xd8}), eBytes, tail})},
        {"no APP1: unchanged", cat({bytes({0xff, 0xd8}), tail}), e,
         cat({bytes({0xff, 0xd8}), tail})},
        {"two adjacent APP1 segments both become the new one",
         cat({bytes({0xff, 0xd8, 0xff, 0xe1, 0x00, 0x04, 1, 2, 0xff, 0xe1, 0x00, 0x02}), tail}), e,
         cat({bytes({0xff, 0xd8}), eBytes, eBytes, tail})},
        {"an APP1 at an odd position is not met", bytes({0xff, 0xd8, 0x00, 0xff, 0xe1, 0x00, 0x02}),
         e, bytes({0xff, 0xd8, 0x00, 0xff, 0xe1, 0x00, 0x02})},
        {"upper-case digits, a last unpaired digit ignored", bytes({0xff, 0xe1, 0x00, 0x02, 0x55}),
         "FFE1A", bytes({0xff, 0xe1, 0x55})},
        {"a length past the end is clamped to the input",
         bytes({0xff, 0xd8, 0xff, 0xe1, 0xff, 0xff, 0x01, 0x02}), e,
         cat({bytes({0xff, 0xd8}), eBytes})},
        {"a length field cut off", bytes({0xff, 0xd8, 0xff, 0xe1, 0x00}), e,
         cat({bytes({0xff, 0xd8}), eBytes})},
        {"empty input", {}, e, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writer.spliceExifBlockIntoJpeg(c.jpeg, c.segment), c.expected);
    }
}

TEST(QRLJpegHeaderWriter, SplicedJpegDecodesAndShowsItsTags) {
    // Our encoder writes an APP1 right after the start of image for a turned photo.
    auto bitmap = Platform::ImageBitmap::allocate(48, 32);
    std::fill_n(bitmap->data(), 48 * 32, 0xff336699);
    const QRLData jpeg =
        *Platform::Image::imageWithBitmap(std::move(*bitmap), Platform::Image::Right)
             ->jpegRepresentation(0.8);
    const auto segment = writer.createExifAPP1(properties(
        {{"Make", "Sony"},
         {"Model", "Alpha 7"},
         {"XResolution", 72},
         {"YResolution", 2.5},
         {"DateTime", "2016:01:02 03:04:05"}},
        {{"ColorSpace", 1}, {"PixelXDimension", 48}, {"DateTimeOriginal", "2015:12:31 23:59:58"}}));
    ASSERT_TRUE(segment);
    const QRLData spliced = writer.spliceExifBlockIntoJpeg(jpeg, *segment);
    // A JPEG without an APP1 comes back unchanged from the splice, so a difference here shows that
    // the encoder's segment was found and replaced.
    ASSERT_NE(spliced, jpeg);

    const auto image = Platform::Image::imageWithData(spliced);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Platform::ImageSize{48, 32}));
    EXPECT_EQ(image->imageOrientation(), Platform::Image::Up);  // the old segment is gone

    const auto props = Platform::ImageProperties::propertiesOfData(spliced);
    ASSERT_TRUE(props);
    const QRLValue& tiff = (*props)["{TIFF}"];
    const QRLValue& exif = (*props)["{Exif}"];
    EXPECT_EQ(tiff["Make"], "Sony");
    EXPECT_EQ(tiff["Model"], "Alpha 7");
    EXPECT_EQ(tiff["XResolution"], 72.0);
    // 2.5 went in as the rational 5/2, so it comes back exactly.
    EXPECT_EQ(tiff["YResolution"], 2.5);
    EXPECT_EQ(tiff["DateTime"], "2016:01:02 03:04:05");
    EXPECT_FALSE(tiff.contains("Orientation"));
    EXPECT_EQ(exif["ColorSpace"], 1);
    EXPECT_EQ(exif["PixelXDimension"], 48);
    EXPECT_EQ(exif["DateTimeOriginal"], "2015:12:31 23:59:58");
}
