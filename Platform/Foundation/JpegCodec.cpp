/*
 * Decodes JPEG bytes into 32-bit bitmaps, reads their size and EXIF orientation, and encodes
 * bitmaps back to JPEG through libjpeg. The public methods check or clamp their arguments, fill a
 * job struct and pass it to runDecode or runEncode, which drive the library and report success as
 * a bool. Fatal library errors return by long jump to the setjmp in those two functions, so
 * results and buffers live in the job, which the caller owns and which outlasts the jump.
 * Orientation travels beside the pixels as a number from 1 to 8; the pixels themselves are not
 * turned.
 */
#include "Platform/Foundation/JpegCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>
// clang-format on

namespace Platform {

namespace {

// Our bitmaps are 32-bit 0xAARRGGBB words; in memory that is B G R A on a little-endian machine.
constexpr J_COLOR_SPACE kNativeWithAlpha =
    std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
// For encoding: JPEG stores no alpha, so the fourth byte is skipped and the colour is taken as it
// stands, not blended. Decoding uses the variant above because there the library fills that byte
// with 255.
constexpr J_COLOR_SPACE kNativeIgnoringAlpha =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Real progressive files have about ten scans; thousands of them make a small file cost minutes.
constexpr int kMaximumScans = 500;
// Memory the decoder may use for its own buffers (progressive coefficients) before it gives up.
constexpr long kMaximumDecoderMemory = 1L << 30;

const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// The library only knows the base part. It must stay the first member, because errorExit casts the
// library's pointer back to this struct to find the jump buffer.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings about damaged data are not ours to print.
void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}

// Replaces three of the standard handlers. With emit_message silenced, a warning about damaged
// data does not stop a decode; only error_exit does.
void installErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.base);
    err.base.error_exit = errorExit;
    err.base.emit_message = emitMessage;
    err.base.output_message = outputMessage;
}

// The library calls this periodically while it works. The struct type is shared with compression,
// so the direction is checked before the cast. Scan 500 still passes and scan 501 ends in
// errorExit; the message code is never printed.
void limitScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaximumScans) {
        cinfo->err->msg_code = JERR_UNKNOWN_MARKER;
        cinfo->err->error_exit(cinfo);
    }
}

// The EXIF "Orientation" value of an APP1 payload ("Exif\0\0" and a TIFF structure), 1 when
// there is none or it is out of range.
int exifOrientationOf(const unsigned char* payload, unsigned int size) {
    ExifData* exif = exif_data_new();
    if (!exif) return 1;
    // Must come before loading: with this option on, which is libexif's default, loading would
    // also alter the entries to fit the specification instead of leaving them as the file has
    // them.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, payload, size);
    int orientation = 1;
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        // exif_get_short reads two bytes, so format and size are checked first. The byte order
        // matters too: bytes 00 06 are 6 in big-endian data but 1536 in little-endian, which the
        // range check would turn into 1.
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
            const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
            if (value >= 1 && value <= 8) orientation = value;
        }
    }
    exif_data_unref(exif);
    return orientation;
}

// Other data such as XMP also uses APP1, so the six-byte prefix decides, after a length check that
// keeps memcmp inside the payload. The first EXIF segment settles the answer. The marker list
// belongs to the decompressor, so call this before it is destroyed.
int exifOrientationOf(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof kExifHeader &&
            std::memcmp(m->data, kExifHeader, sizeof kExifHeader) == 0) {
            return exifOrientationOf(m->data, m->data_length);
        }
    }
    return 1;
}

// Multiplies each colour by black, with 255 meaning no ink; 127 is added to round to nearest.
// Inverted data is already in that form: c = 255, k = 128 gives (32640 + 127) / 255 = 128.
// Otherwise the values are flipped first, so c = 0, k = 127 gives the same red.
void cmykToBitmapRow(const unsigned char* cmyk, std::uint32_t* out, unsigned width, bool inverted) {
    for (unsigned x = 0; x < width; ++x, cmyk += 4) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        const std::uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255,
                            b = (y * k + 127) / 255;
        out[x] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
}

// Everything a decode produces or needs lives here, outside the frame that calls setjmp, so the
// long jump out of the library skips no C++ object.
struct DecodeJob {
    std::span<const std::uint8_t> input;
    // Output size in eighths of the full size, 1 to 8; decode clamps it.
    int eighths = 8;
    bool headerOnly = false;
    JpegCodec::Header header;
    std::optional<ImageBitmap> bitmap;
    std::vector<unsigned char> cmykRow;
};

bool runDecode(DecodeJob& job) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    cinfo.err = &err.base;
    installErrorManager(err);
    // Errors raised by the library calls below arrive here a second time with a nonzero value. The
    // error manager has to be installed and this point set before the first of those calls.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Creating the decompressor clears the struct except for its error pointer, so the memory
    // limit and progress monitor can only be set afterwards.
    cinfo.mem->max_memory_to_use = kMaximumDecoderMemory;
    progress.progress_monitor = limitScans;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, job.input.data(), static_cast<unsigned long>(job.input.size()));
    // Has to precede jpeg_read_header, which otherwise discards APP1 segments. The length limit is
    // large enough to keep a whole segment.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    job.header.width = static_cast<int>(std::min<JDIMENSION>(cinfo.image_width, 0x7fffffff));
    job.header.height = static_cast<int>(std::min<JDIMENSION>(cinfo.image_height, 0x7fffffff));
    job.header.exifOrientation = exifOrientationOf(cinfo);
    if (job.headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // The library does not convert CMYK or YCCK to RGB. It is asked for plain CMYK, and
    // cmykToBitmapRow does the rest.
    cinfo.out_color_space = cmyk ? JCS_CMYK : kNativeWithAlpha;
    cinfo.scale_num = static_cast<unsigned>(job.eighths);
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    // The limit applies to the reduced size, so a picture too large at full size may still pass at
    // fewer eighths: 8000 pixels wide at 1/8 is checked as 1000.
    if (!ImageBitmap::fitsLimits(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    job.bitmap = ImageBitmap::allocate(static_cast<int>(cinfo.output_width),
                                       static_cast<int>(cinfo.output_height));
    if (!job.bitmap) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cmyk) job.cmykRow.resize(static_cast<std::size_t>(cinfo.output_width) * 4);
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        const auto y = static_cast<int>(cinfo.output_scanline);
        if (cmyk) {
            JSAMPROW row = job.cmykRow.data();
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
            cmykToBitmapRow(job.cmykRow.data(), job.bitmap->row(y), cinfo.output_width,
                            cinfo.saw_Adobe_marker);
            continue;
        }
        JSAMPROW rows[16];
        // The last batch is shorter: with 50 rows and y = 48, count is 2. The library may deliver
        // fewer rows than asked, so each round starts again from output_scanline.
        const int count = std::min<int>(16, static_cast<int>(cinfo.output_height) - y);
        for (int i = 0; i < count; ++i) {
            rows[i] = reinterpret_cast<JSAMPROW>(job.bitmap->row(y + i));
        }
        if (jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count)) == 0) break;
    }
    // Reached with rows still to come only when a read gave nothing; a partly filled bitmap counts
    // as failure.
    if (cinfo.output_scanline < cinfo.output_height) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // The rest of the stream (up to the end-of-image marker) adds nothing to the picture.
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// A destination that grows a malloc'd buffer: the library's own memory destination leaves a
// stale pointer behind when an error strikes after it grew.
struct GrowingDestination {
    jpeg_destination_mgr base;
    // Allocated in runEncode, possibly moved by growDestination, and freed by encode whether or
    // not the encoding succeeded.
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
};

void initDestination(j_compress_ptr) {}

// Called when the buffer is full, so its whole old capacity is data: 65536 bytes become 131072 and
// writing goes on at offset 65536. If realloc fails, dest still holds the old block, which encode
// then frees; error_exit does not return.
boolean growDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<GrowingDestination*>(cinfo->dest);
    const std::size_t capacity = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, capacity));
    if (!grown) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->base.next_output_byte = grown + dest->capacity;
    dest->base.free_in_buffer = capacity - dest->capacity;
    dest->buffer = grown;
    dest->capacity = capacity;
    return TRUE;
}

// Nothing to flush: encode works out the length from the free space that is left.
void termDestination(j_compress_ptr) {}

struct EncodeJob {
    const ImageBitmap* bitmap = nullptr;
    int quality = 75;
    int exifOrientation = 1;
    GrowingDestination dest;
};

// "Exif\0\0", a big-endian TIFF header and an IFD0 holding only the orientation.
void writeOrientationSegment(j_compress_ptr cinfo, int orientation) {
    // The 32 bytes are 6 of prefix, 8 of TIFF header, 2 of entry count, 12 of entry and 4 of
    // next-IFD offset. The entry is tag 0x0112, type 3 (short), count 1; its value fills the first
    // two of four bytes, so the last row's first two zeros pad it.
    const unsigned char segment[32] = {
        'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42,
        0,    0,    0,   8,  // headers, IFD0 at 8
        0,    1,             // one entry
        0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, static_cast<unsigned char>(orientation),
        0,    0,    0,   0,   0, 0};  // no next IFD
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, segment, sizeof segment);
}

bool runEncode(EncodeJob& job) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.base;
    installErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    const ImageBitmap& bitmap = *job.bitmap;
    // A starting guess of a quarter byte per pixel, at least 64 KiB: 1000 by 800 gives 200000, 400
    // by 300 gives 65536. Widening before the multiplication keeps it from overflowing int.
    job.dest.capacity = std::max<std::size_t>(
        65536, static_cast<std::size_t>(bitmap.width()) * bitmap.height() / 4);
    job.dest.buffer = static_cast<unsigned char*>(std::malloc(job.dest.capacity));
    if (!job.dest.buffer) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    job.dest.base.next_output_byte = job.dest.buffer;
    job.dest.base.free_in_buffer = job.dest.capacity;
    job.dest.base.init_destination = initDestination;
    job.dest.base.empty_output_buffer = growDestination;
    job.dest.base.term_destination = termDestination;
    cinfo.dest = &job.dest.base;

    cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = kNativeIgnoringAlpha;
    // Needs the input colour space set above and resets the other parameters, so quality and the
    // JFIF switch must follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    const bool tagged = job.exifOrientation != 1;
    if (tagged) cinfo.write_JFIF_header = FALSE;  // the EXIF segment comes first
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can only be written between jpeg_start_compress and the first scanline.
    if (tagged) writeOrientationSegment(&cinfo, job.exifOrientation);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[16];
        const auto y = static_cast<int>(cinfo.next_scanline);
        const int count = std::min(16, bitmap.height() - y);
        for (int i = 0; i < count; ++i) {
            // The cast is needed because the library's row type is not const; the encoder only
            // reads these rows.
            rows[i] = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(bitmap.row(y + i)));
        }
        jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

// The start-of-image marker and the 0xff that opens the next marker. Shorter input, including
// empty, is refused before a byte is read.
bool JpegCodec::hasSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

std::optional<JpegCodec::Header> JpegCodec::readHeader(std::span<const std::uint8_t> bytes) {
    if (!hasSignature(bytes)) return std::nullopt;
    DecodeJob job;
    job.input = bytes;
    job.headerOnly = true;
    if (!runDecode(job)) return std::nullopt;
    return job.header;
}

std::optional<JpegCodec::Picture> JpegCodec::decode(std::span<const std::uint8_t> bytes,
                                                    int eighths) {
    if (!hasSignature(bytes)) return std::nullopt;
    DecodeJob job;
    job.input = bytes;
    job.eighths = std::clamp(eighths, 1, 8);
    if (!runDecode(job) || !job.bitmap) return std::nullopt;
    return Picture{std::move(*job.bitmap), job.header.exifOrientation};
}

// Smallest number of eighths that still covers the scale: 0.3 gives 2.4, rounded up to 3. The tiny
// subtraction keeps a product a hair above 2 from becoming 3. A scale of 0 is raised to 1, and NaN
// fails the comparison and gives 8.
int JpegCodec::eighthsCovering(double scale) {
    if (!(scale < 1)) return 8;
    // The decoder rounds reduced sizes up, so n/8 ≥ scale covers the scaled size.
    return std::clamp(static_cast<int>(std::ceil(scale * 8 - 1e-9)), 1, 8);
}

std::optional<QRLData> JpegCodec::encode(const ImageBitmap& bitmap, int quality,
                                         int exifOrientation) {
    EncodeJob job;
    job.bitmap = &bitmap;
    job.quality = std::clamp(quality, 0, 100);
    // An orientation out of range becomes 1, for which no EXIF segment is written.
    job.exifOrientation = exifOrientation >= 1 && exifOrientation <= 8 ? exifOrientation : 1;
    std::optional<QRLData> result;
    if (runEncode(job)) {
        // Bytes written are capacity minus free space: 131072 with 31072 free gives 100000. They
        // are copied out before the buffer is freed.
        const std::size_t size = job.dest.capacity - job.dest.base.free_in_buffer;
        result.emplace(job.dest.buffer, job.dest.buffer + size);
    }
    std::free(job.dest.buffer);
    return result;
}

}  // namespace Platform
