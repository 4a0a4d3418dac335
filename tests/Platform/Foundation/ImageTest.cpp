/*
 * Encodes pictures painted in memory, decodes them again through Image, and compares size,
 * orientation and pixels with what was painted. The painting helpers give bitmaps that jpegOf
 * turns into JPEG bytes, which some tests then patch or cut before reading them back. PNG kinds
 * with a palette, 16-bit samples or interlacing are put together byte by byte by pngFile from a
 * PngSpec. The size of an image is the size as shown, after its orientation, while its bitmap
 * keeps the stored layout, so the tests check the two separately.
 */
#include "Platform/Foundation/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>

#include "Platform/Foundation/ImageProperties.h"

using Platform::Image;
using Platform::ImageBitmap;
using Platform::ImageSize;

namespace {

// Pixels are 32-bit values with alpha in the top byte, then red, green and blue.
constexpr std::uint32_t kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff;

// Calls colour once for each pixel, row by row from the top, and writes the result through the row
// pointer.
ImageBitmap bitmapOf(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
    auto bitmap = ImageBitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bitmap->row(y)[x] = colour(x, y);
    }
    // Dereferencing gives an lvalue, so without the explicit move the return would ask for a copy.
    return std::move(*bitmap);
}

// A picture with smooth colours that JPEG keeps close to the original.
ImageBitmap gradient(int width, int height) {
    return bitmapOf(width, height, [&](int x, int y) {
        // Integer division keeps each ramp below 255: at width 64 the last column gives 63 * 255 /
        // 64 = 251. No channel can spill into its neighbour when shifted.
        const std::uint32_t r = x * 255 / width, g = y * 255 / height, b = 128;
        return 0xff000000u | (r << 16) | (g << 8) | b;
    });
}

// Gives the largest difference in any one of the four channels, alpha included: 0x80400000 against
// 0x7f420000 differs by 1 in alpha and 2 in red, so the result is 2.
int channelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Both bytes become int before the subtraction, since an unsigned difference would wrap
        // around instead of going negative.
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xff) -
                                         static_cast<int>((b >> shift) & 0xff)));
    }
    return worst;
}

// The orientation is only recorded with the picture; the pixels of the bitmap are not turned to
// match it.
QRLData jpegOf(ImageBitmap bitmap, int orientation = Image::Up, double quality = 0.9) {
    return *Image::imageWithBitmap(std::move(bitmap), orientation)->jpegRepresentation(quality);
}

// An APP1 segment holding only the EXIF orientation, in little-endian ("II") byte order.
QRLData withLittleEndianOrientation(QRLData jpeg, std::uint8_t exifOrientation) {
    // The length 0x0022 is 34: the 36 bytes here less the two of the marker. The one entry is tag
    // 0x0112 with type 3 (a 16-bit number) and count 1, its value padded to four bytes, and the
    // last four zeros say that no further directory follows.
    const std::uint8_t segment[] = {0xff, 0xe1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0,
                                    0,                                         // APP1
                                    'I',  'I',  42,   0,    8,   0,   0,   0,  // TIFF
                                    1,    0,                                   // 1 entry
                                    0x12, 0x01, 3,    0,    1,   0,   0,   0,   exifOrientation,
                                    0,    0,    0,    0,    0,   0,   0};
    // Offset 2 is just behind the start-of-image marker, which must stay first in the file.
    jpeg.insert(jpeg.begin() + 2, std::begin(segment), std::end(segment));
    return jpeg;
}

// --- A small PNG writer for the colour types our own encoder never writes. ------------------

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffff;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG and the zlib checksum store the high byte first: 0x01020304 is appended as 01 02 03 04.
void appendBigEndian(QRLData& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes length, type, body and checksum. The length counts the body alone, while the checksum
// covers the type as well, which is why the two are joined first. The type must have four
// characters.
void appendChunk(QRLData& png, const char* type, const QRLData& body) {
    appendBigEndian(png, static_cast<std::uint32_t>(body.size()));
    QRLData typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendBigEndian(png, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) blocks.
QRLData zlibStored(const QRLData& raw) {
    // The two header bytes, read as one big-endian number, must be divisible by 31: 0x7801 is
    // 30721, or 31 * 991.
    QRLData out = {0x78, 0x01};
    std::size_t i = 0;
    // The body runs at least once, so empty input still gets the one final block that a stream
    // needs.
    do {
        // A stored block has a 16-bit length, so longer data is split into blocks of at most 65535
        // bytes.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - i);
        // The flag byte is 1 on the last block only; a reader stops there and expects the
        // checksum.
        out.push_back(i + n == raw.size() ? 1 : 0);
        out.push_back(n & 0xff), out.push_back(n >> 8);
        // The length is followed by its complement, low byte first like the length itself.
        out.push_back(~n & 0xff), out.push_back((~n >> 8) & 0xff);
        out.insert(out.end(), raw.begin() + i, raw.begin() + i + n);
        i += n;
    } while (i < raw.size());
    std::uint32_t a = 1, b = 0;
    // Adler-32 over the uncompressed bytes: a sums the bytes starting from 1, and b sums the
    // values of a. A single byte 1 gives a = 2 and b = 2, so 0x00020002.
    for (std::uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    appendBigEndian(out, (b << 16) | a);
    return out;
}

// What pngFile needs to write one picture. Pixels come as whole bytes, so depths below 8 bits
// cannot be described. An empty palette or transparency leaves its chunk out.
struct PngSpec {
    int width, height, colourType, depth;
    bool interlaced = false;
    std::function<QRLData(int, int)> pixelBytes;  // the sample bytes of one pixel
    QRLData palette, transparency;
};

QRLData pngFile(const PngSpec& spec) {
    QRLData raw;
    // Appends the pixels of one pass, starting at (x0, y0) and stepping by dx and dy, with a
    // filter byte before each row.
    const auto appendRows = [&](int x0, int y0, int dx, int dy) {
        for (int y = y0; y < spec.height; y += dy) {
            // A pass without columns must add no rows either, or its filter bytes would be read as
            // data of the next pass. A width of 4 leaves the second pass, starting at column 4,
            // empty.
            if (x0 >= spec.width) break;
            raw.push_back(0);  // filter: none
            for (int x = x0; x < spec.width; x += dx) {
                const QRLData px = spec.pixelBytes(x, y);
                raw.insert(raw.end(), px.begin(), px.end());
            }
        }
    };
    if (spec.interlaced) {
        // The seven Adam7 passes as first column, first row, column step and row step. Together
        // they visit each pixel once.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) appendRows(p[0], p[1], p[2], p[3]);
    } else {
        appendRows(0, 0, 1, 1);
    }
    QRLData png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    QRLData header;
    appendBigEndian(header, spec.width);
    appendBigEndian(header, spec.height);
    // Depth and colour type, then compression and filter method, both 0 as the only standard ones,
    // then the interlace flag.
    header.insert(header.end(), {static_cast<std::uint8_t>(spec.depth),
                                 static_cast<std::uint8_t>(spec.colourType), 0, 0,
                                 static_cast<std::uint8_t>(spec.interlaced ? 1 : 0)});
    appendChunk(png, "IHDR", header);
    // PNG wants the palette before the transparency that refers to it, and both before the image
    // data.
    if (!spec.palette.empty()) appendChunk(png, "PLTE", spec.palette);
    if (!spec.transparency.empty()) appendChunk(png, "tRNS", spec.transparency);
    appendChunk(png, "IDAT", zlibStored(raw));
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace

// JPEG loses detail, so the colours are compared within a tolerance rather than exactly.
TEST(Image, JpegRoundTripKeepsSizeAndColours) {
    const QRLData jpeg = jpegOf(gradient(64, 48));
    const auto image = Image::imageWithData(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ImageSize{64, 48}));
    EXPECT_EQ(image->imageOrientation(), Image::Up);
    const ImageBitmap original = gradient(64, 48);
    int worst = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            worst = std::max(
                worst, channelDistance(image->bitmap().pixelAt(x, y), original.pixelAt(x, y)));
        }
    }
    EXPECT_LE(worst, 12);
    EXPECT_EQ(image->bitmap().pixelAt(10, 10) >> 24, 0xffu);  // JPEG pictures are opaque
}

TEST(Image, OrientationComesFromExifInTheIssuedOrder) {
    // EXIF values by platform orientation 0–7.
    const int exif[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    // The 40 × 20 picture is not square, so a missed quarter turn shows in the size. It is encoded
    // as Up, which records no orientation, so the inserted segment is the only one to give a
    // value.
    for (int orientation = 0; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        EXPECT_EQ(Image::exifFromOrientation(orientation), exif[orientation]);
        // A hand-made little-endian EXIF segment is read back as the platform value.
        const auto read = Image::imageWithData(withLittleEndianOrientation(
            jpegOf(gradient(40, 20)), static_cast<std::uint8_t>(exif[orientation])));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->imageOrientation(), orientation);
        // Platform values 2, 3, 6 and 7 stand for EXIF 8, 6, 5 and 7, the ones that exchange width
        // and height.
        const bool swapped = orientation == 2 || orientation == 3 || orientation >= 6;
        EXPECT_EQ(read->size(), swapped ? (ImageSize{20, 40}) : (ImageSize{40, 20}));
        EXPECT_EQ(read->bitmap().width(), 40);  // the stored bitmap is not turned

        // Our own encoder records the orientation the same way.
        const QRLData written = jpegOf(gradient(40, 20), orientation);
        const auto properties = Platform::ImageProperties::propertiesOfData(written);
        // Up leaves the entry out, so there may be no properties at all or properties without it.
        if (orientation == Image::Up) {
            EXPECT_FALSE(properties && properties->contains("Orientation"));
        } else {
            ASSERT_TRUE(properties);
            EXPECT_EQ((*properties)["Orientation"], exif[orientation]);
        }
        EXPECT_EQ(Image::imageWithData(written)->imageOrientation(), orientation);
    }
    // Values outside 1–8 mean up.
    EXPECT_EQ(Image::imageWithData(withLittleEndianOrientation(jpegOf(gradient(8, 8)), 9))
                  ->imageOrientation(),
              Image::Up);
}

TEST(Image, JpegQualityIsAHundredTimesTheFractionClamped) {
    const auto image = Image::imageWithBitmap(gradient(96, 64));
    const auto at = [&](double q) { return *image->jpegRepresentation(q); };
    EXPECT_LT(at(0.1).size(), at(0.9).size());
    // Fractions outside 0 to 1 are clamped, and equal quality must then give identical bytes.
    EXPECT_EQ(at(5.0), at(1.0));
    EXPECT_EQ(at(-1.0), at(0.0));
    EXPECT_EQ(at(0.504), at(0.5));  // 50.4 rounds to 50
    EXPECT_NE(at(0.51), at(0.5));
}

TEST(Image, PngRoundTripKeepsTransparency) {
    const auto image = Image::imageWithBitmap(bitmapOf(3, 2, [](int x, int y) -> std::uint32_t {
        // Colours are premultiplied: half red has alpha 0x80 and red 0x40, not 0x80 or 0xff.
        const std::uint32_t row[3] = {kRed, 0x00000000, 0x80400000};  // opaque, clear, half red
        return y == 0 ? row[x] : kBlue;
    }));
    const auto png = image->pngRepresentation();
    ASSERT_TRUE(png);
    const auto back = Image::imageWithData(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (ImageSize{3, 2}));
    EXPECT_EQ(back->bitmap().pixelAt(0, 0), kRed);
    EXPECT_EQ(back->bitmap().pixelAt(1, 0), 0x00000000u);
    // PNG stores colours not multiplied by alpha. Red 0x40 at alpha 0x80 becomes 127.5 before
    // rounding, so the way there and back may be off by one.
    EXPECT_LE(channelDistance(back->bitmap().pixelAt(2, 0), 0x80400000), 1);
    EXPECT_EQ(back->bitmap().pixelAt(2, 1), kBlue);
}

// The stored 6 × 4 pixels are written as they lie, so the picture shown as 4 × 6 comes back
// unturned.
TEST(Image, PngRecordsNoOrientation) {
    const auto turned = Image::imageWithBitmap(gradient(6, 4), Image::Right);
    ASSERT_EQ(turned->size(), (ImageSize{4, 6}));
    const auto back = Image::imageWithData(*turned->pngRepresentation());
    EXPECT_EQ(back->imageOrientation(), Image::Up);
    EXPECT_EQ(back->size(), (ImageSize{6, 4}));
}

TEST(Image, DecodesEveryPngColourType) {
    struct Case {
        const char* name;
        PngSpec spec;
        std::function<std::uint32_t(int, int)> expected;
    };
    // Each case pairs a file with the premultiplied pixels it must decode to.
    const Case cases[] = {
        {"palette with transparency",
         {3,
          1,
          3,
          8,
          false,
          [](int x, int) { return QRLData{static_cast<std::uint8_t>(x)}; },
          {255, 0, 0, 0, 255, 0, 0, 0, 255},
          {255, 0, 128}},
         [](int x, int) {
             // Palette entry 2 is full blue with alpha 128, so its blue is scaled to 0x80; entry 1
             // has alpha 0 and becomes plain zero.
             return std::array<std::uint32_t, 3>{kRed, 0, 0x80000080}[x];
         }},
        {"16-bit grey",
         {2,
          2,
          0,
          16,
          false,
          [](int x, int y) {
              // Samples have the high byte first. The low byte 0x11 must be dropped, leaving 0x40
              // * (1 + 2) = 0xC0 at (1, 1).
              return QRLData{static_cast<std::uint8_t>(0x40 * (x + 2 * y)), 0x11};
          },
          {},
          {}},
         [](int x, int y) {
             const std::uint32_t g = 0x40 * (x + 2 * y);
             return 0xff000000u | (g << 16) | (g << 8) | g;
         }},
        {"grey with alpha",
         {1,
          1,
          4,
          8,
          false,
          [](int, int) {
              return QRLData{200, 0};
          },
          {},
          {}},
         [](int, int) { return 0u; }},
        {"interlaced colour",
         {5,
          5,
          2,
          8,
          true,
          [](int x, int y) {
              // Every pixel has its own colour, up to 4 * 50 = 200, so one put in the wrong place
              // by the interlacing is noticed.
              return QRLData{static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 50),
                             7};
          },
          {},
          {}},
         [](int x, int y) {
             return 0xff000000u | (static_cast<std::uint32_t>(x * 50) << 16) |
                    (static_cast<std::uint32_t>(y * 50) << 8) | 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = Image::imageWithData(pngFile(c.spec));
        ASSERT_TRUE(image);
        // The casts are needed because braces refuse to narrow an int variable to a floating-point
        // field.
        ASSERT_EQ(image->size(), (ImageSize{double(c.spec.width), double(c.spec.height)}));
        for (int y = 0; y < c.spec.height; ++y) {
            for (int x = 0; x < c.spec.width; ++x) {
                EXPECT_EQ(image->bitmap().pixelAt(x, y), c.expected(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(Image, RefusesBytesThatAreNoPicture) {
    const QRLData jpeg = jpegOf(gradient(32, 32));
    const QRLData png = *Image::imageWithBitmap(gradient(32, 32))->pngRepresentation();
    // None of these reaches the dimensions: the JPEG is cut before its frame header, and the PNG
    // has only its 8-byte signature.
    const QRLData noHeaders[] = {
        {},
        {'G', 'I', 'F', '8', '9', 'a'},
        QRLData(jpeg.begin(), jpeg.begin() + 20),
        QRLData(png.begin(), png.begin() + 8),
    };
    for (const QRLData& bytes : noHeaders) {
        EXPECT_FALSE(Image::imageWithData(bytes)) << bytes.size();
        EXPECT_FALSE(Image::sizeOfData(bytes)) << bytes.size();
    }
    // A PNG cut in its image data still tells its size, but gives no picture.
    const QRLData cutPng(png.begin(), png.begin() + png.size() / 2);
    EXPECT_EQ(Image::sizeOfData(cutPng), (ImageSize{32, 32}));
    EXPECT_FALSE(Image::imageWithData(cutPng));
}

TEST(Image, RefusesPicturesOverTheSizeLimitsWithoutDecoding) {
    QRLData jpeg = jpegOf(gradient(16, 16));
    // Make the frame header claim 60000 × 60000 pixels.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            // Behind the marker come two length bytes and one for the precision, then height and
            // width with the high byte first; 0xea60 is 60000.
            jpeg[i + 5] = 0xea, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xea, jpeg[i + 8] = 0x60;
            break;
        }
    }
    EXPECT_EQ(Image::sizeOfData(jpeg), (ImageSize{60000, 60000}));
    EXPECT_FALSE(Image::imageWithData(jpeg));
    // Only 40000 pixels in all, so this one is refused for the length of a side rather than for
    // its area.
    EXPECT_FALSE(Image::imageWithData(
        pngFile({40000, 1, 0, 8, false, [](int, int) { return QRLData{0}; }, {}, {}})));
}

// Losing the last third of the file is tolerated for JPEG, unlike the cut PNG above, and the size
// stays whole.
TEST(Image, TruncatedJpegDataStillGivesThePicture) {
    const QRLData jpeg = jpegOf(gradient(64, 64));
    const auto image = Image::imageWithData(QRLData(jpeg.begin(), jpeg.end() - jpeg.size() / 3));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ImageSize{64, 64}));
}

TEST(Image, FittingDecodeReducesTheBitmapButKeepsTheSize) {
    struct Case {
        int orientation;
        ImageSize box;
        int bitmapWidth, bitmapHeight;
    };
    // Reductions go in eighths and round up: three eighths of 400 × 300 is 150 × 112.5, giving 150
    // × 113. The bitmap must not be smaller than the picture fitted into the box; for a box of 101
    // that is 101 wide, and a quarter gives only 100.
    const Case cases[] = {
        {Image::Up, {100, 100}, 100, 75},     // a quarter covers 100 × 75
        {Image::Up, {101, 101}, 150, 113},    // a quarter would not: three eighths
        {Image::Right, {100, 100}, 100, 75},  // shown 300 × 400: fits at a quarter too
        {Image::Up, {1000, 1000}, 400, 300},  // no reduction for a larger box
        {Image::Up, {10, 10}, 50, 38},        // an eighth at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.width);
        const QRLData jpeg = jpegOf(gradient(400, 300), c.orientation);
        const auto image = Image::imageWithDataForFittingInSize(jpeg, c.box);
        ASSERT_TRUE(image);
        // The reported size stays that of the full decode, so callers can lay the picture out
        // without knowing about the reduction.
        EXPECT_EQ(image->size(), Image::imageWithData(jpeg)->size());
        EXPECT_EQ(image->imageOrientation(), c.orientation);
        EXPECT_EQ(image->bitmap().width(), c.bitmapWidth);
        EXPECT_EQ(image->bitmap().height(), c.bitmapHeight);
    }
}
