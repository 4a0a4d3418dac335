/*
 * Converts between PNG bytes in memory and bitmaps of premultiplied ARGB words. Each public call
 * fills a job struct and hands it to runDecode or runEncode, which drive libpng through callbacks
 * that read from a span or append to a byte buffer. A libpng error jumps back to the setjmp in
 * that function, which frees the library's structs and returns false, and the public call turns
 * that into an empty result. The header query and the full decode share one path and part ways
 * once the header is read.
 */
#include "Platform/Foundation/PngCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

namespace Platform {

namespace {

struct Reader {
    std::span<const std::uint8_t> input;
    std::size_t position = 0;
};

// Compares against the bytes still left instead of adding length to position, so a huge length
// cannot wrap the sum. The position never passes the end, which keeps the subtraction from going
// below zero.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > reader->input.size() - reader->position) png_error(png, "truncated PNG");
    std::memcpy(out, reader->input.data() + reader->position, length);
    reader->position += length;
}

// Damaged data is reported by the result; the library's messages are not ours to print.
void ignoreWarning(png_structp, png_const_charp) {}
// libpng requires that an error handler does not return, so this one jumps to the setjmp of the
// running runDecode or runEncode.
[[noreturn]] void failQuietly(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Scales each colour by alpha with rounding to nearest. With alpha 128, a colour of 200 becomes
// (25600 + 127) / 255 = 100; with alpha 255 each colour stays as it is.
std::uint32_t premultiplied(const png_byte* rgba) {
    const std::uint32_t a = rgba[3];
    const auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale(rgba[0]) << 16) | (scale(rgba[1]) << 8) | scale(rgba[2]);
}

// Everything a decode produces or needs lives here, outside the frame that calls setjmp, so the
// long jump out of the library skips no C++ object.
struct DecodeJob {
    Reader reader;
    bool headerOnly = false;
    PngCodec::Header header;
    std::optional<ImageBitmap> bitmap;
    // Pointers into the bitmap's rows, valid only while the bitmap is held.
    std::vector<png_bytep> rows;
};

bool runDecode(DecodeJob& job) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 on the first pass; a later libpng error comes back here with 1. When info is
    // null the test stops before setjmp, and the destroy call accepts the null.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // A declared side above the limit fails inside png_read_info, before any pixel memory is
    // allocated.
    png_set_user_limits(png, ImageBitmap::kMaximumSide, ImageBitmap::kMaximumSide);
    png_set_read_fn(png, &job.reader, readFromMemory);
    png_read_info(png, info);
    job.header.width = static_cast<int>(png_get_image_width(png, info));
    job.header.height = static_cast<int>(png_get_image_height(png, info));
    if (job.headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }

    // Whatever the stream holds becomes 8-bit RGBA.
    png_set_expand(png);
    // Keeps the high byte of each 16-bit sample.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Must come before png_read_update_info; png_read_image then makes all the passes of an
    // interlaced picture itself.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Confirms that the transforms gave four bytes per pixel, so a picture 100 wide must report
    // 400. Otherwise png_read_image could write past the end of a bitmap row.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(job.header.width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    job.bitmap = ImageBitmap::allocate(job.header.width, job.header.height);
    if (!job.bitmap) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    job.rows.resize(static_cast<std::size_t>(job.header.height));
    for (int y = 0; y < job.header.height; ++y) {
        job.rows[y] = reinterpret_cast<png_bytep>(job.bitmap->row(y));
    }
    png_read_image(png, job.rows.data());
    png_destroy_read_struct(&png, &info, nullptr);

    // RGBA bytes become premultiplied ARGB words in place (same size per pixel).
    for (int y = 0; y < job.header.height; ++y) {
        std::uint32_t* row = job.bitmap->row(y);
        for (int x = 0; x < job.header.width; ++x) {
            png_byte rgba[4];
            // The bytes are copied out first because the word written next takes the same memory.
            std::memcpy(rgba, row + x, 4);
            row[x] = premultiplied(rgba);
        }
    }
    return true;
}

void writeToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<QRLData*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        grown = false;  // no exception may cross the library's frames
    }
    // Raised outside the catch block because png_error leaves by a long jump, which must not skip
    // the end of an exception handler.
    if (!grown) png_error(png, "out of memory");
}

// Given to libpng because a null flush callback would select its default, which treats the io
// pointer as a FILE.
void flushNothing(png_structp) {}

// The caller must set alpha and size the row buffer to match before runEncode starts; runEncode
// fills that buffer without checking its size.
struct EncodeJob {
    const ImageBitmap* bitmap = nullptr;
    bool alpha = false;
    QRLData output;
    std::vector<png_byte> row;
};

bool runEncode(EncodeJob& job) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const ImageBitmap& bitmap = *job.bitmap;
    png_set_write_fn(png, &job.output, writeToVector, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()),
                 static_cast<png_uint_32>(bitmap.height()), 8,
                 job.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_byte* out = job.row.data();
    for (int y = 0; y < bitmap.height(); ++y) {
        const std::uint32_t* in = bitmap.row(y);
        png_byte* o = out;
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint32_t p = in[x], a = p >> 24;
            // Undoes the premultiplication. With alpha 128, a stored 100 becomes (25500 + 64) /
            // 128 = 199, so a round trip can lose a step. Zero alpha gives 0 and avoids the
            // division, and the cap handles a colour larger than its alpha.
            const auto plain = [a](std::uint32_t c) -> png_byte {
                return a == 0 ? 0 : static_cast<png_byte>(std::min(255u, (c * 255 + a / 2) / a));
            };
            *o++ = plain((p >> 16) & 0xff);
            *o++ = plain((p >> 8) & 0xff);
            *o++ = plain(p & 0xff);
            if (job.alpha) *o++ = static_cast<png_byte>(a);
        }
        png_write_row(png, out);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// The length test comes first because png_sig_cmp reads eight bytes.
bool PngCodec::hasSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

std::optional<PngCodec::Header> PngCodec::readHeader(std::span<const std::uint8_t> bytes) {
    if (!hasSignature(bytes)) return std::nullopt;
    DecodeJob job;
    job.reader.input = bytes;
    job.headerOnly = true;
    if (!runDecode(job)) return std::nullopt;
    return job.header;
}

std::optional<ImageBitmap> PngCodec::decode(std::span<const std::uint8_t> bytes) {
    if (!hasSignature(bytes)) return std::nullopt;
    DecodeJob job;
    job.reader.input = bytes;
    if (!runDecode(job)) return std::nullopt;
    return std::move(job.bitmap);
}

std::optional<QRLData> PngCodec::encode(const ImageBitmap& bitmap) {
    EncodeJob job;
    job.bitmap = &bitmap;
    const std::uint32_t* pixels = bitmap.data();
    // A single pixel with alpha below 255 selects four channels. A row of 3 pixels then needs 12
    // bytes, otherwise 9.
    job.alpha =
        std::any_of(pixels, pixels + static_cast<std::size_t>(bitmap.width()) * bitmap.height(),
                    [](std::uint32_t p) { return (p >> 24) != 0xff; });
    job.row.resize(static_cast<std::size_t>(bitmap.width()) * (job.alpha ? 4 : 3));
    if (!runEncode(job)) return std::nullopt;
    return std::move(job.output);
}

}  // namespace Platform
