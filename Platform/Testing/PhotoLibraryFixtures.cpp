/*
 * Builds test media without any stored samples. JPEG and PNG bytes come from one marked bitmap
 * passed through the image codecs, and writeFile can put such bytes on disk. The clip goes
 * straight through libavcodec and libavformat, in a fixed order: container, encoder, file, header,
 * frames, flush, trailer. Failed encoding shows as empty data, failed writing as false.
 */
#include "Platform/Testing/PhotoLibraryFixtures.h"

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Platform/Foundation/Image.h"
#include "Platform/Foundation/ImageBitmap.h"
#include "Platform/Foundation/ImageProperties.h"
#include "Platform/Foundation/JpegCodec.h"
#include "Platform/Foundation/PngCodec.h"

namespace Platform::Testing {

namespace {

ImageBitmap markedBitmap(int width, int height) {
    auto bitmap = ImageBitmap::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Halves round down: a 5 × 5 picture has its mark in columns and rows 0 and 1 only.
            const bool corner = x < width / 2 && y < height / 2;
            bitmap->row(y)[x] =
                corner ? PhotoLibraryFixtures::kCorner : PhotoLibraryFixtures::kBody;
        }
    }
    return std::move(*bitmap);
}

}  // namespace

QRLData PhotoLibraryFixtures::jpeg(int width, int height, int exifOrientation,
                                   const std::optional<std::string>& dateTimeOriginal) {
    // The orientation goes only to the encoder; the pixels are not turned, so the mark stays in
    // the stored top-left quarter whatever the tag says.
    auto bytes = JpegCodec::encode(markedBitmap(width, height), 90, exifOrientation);
    if (bytes && dateTimeOriginal) {
        bytes = ImageProperties::jpegDataByAddingProperties(
            *bytes, QRLValue{{"{Exif}", {{"DateTimeOriginal", *dateTimeOriginal}}}});
    }
    return bytes.value_or(QRLData{});
}

QRLData PhotoLibraryFixtures::png(int width, int height) {
    const auto image = Image::imageWithBitmap(markedBitmap(width, height));
    return image ? image->pngRepresentation().value_or(QRLData{}) : QRLData{};
}

bool PhotoLibraryFixtures::writeFile(const std::string& path, const QRLData& bytes,
                                     std::optional<std::time_t> modified) {
    std::error_code ec;
    // The error is ignored on purpose of the check below: if the folder is missing, the stream
    // fails to open and the function returns false. A bare file name, which has no parent, still
    // works.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    // The stream's scope has ended by now. Closing it flushes the bytes, which would otherwise
    // move the modification time on after it was set.
    if (modified) {
        const utimbuf times{*modified, *modified};
        if (::utime(path.c_str(), &times) != 0) return false;
    }
    return true;
}

bool PhotoLibraryFixtures::writeMpeg4Clip(const std::string& path, int width, int height,
                                          int frames) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0 || !format)
        return false;
    // The output file is closed before the context that points to it is freed; `pb` is still null
    // when a step before avio_open fails.
    const auto closeFormat = [](AVFormatContext* f) {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    };
    std::unique_ptr<AVFormatContext, decltype(closeFormat)> formatOwner(format, closeFormat);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return false;
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream) return false;
    const auto freeCodec = [](AVCodecContext* c) { avcodec_free_context(&c); };
    std::unique_ptr<AVCodecContext, decltype(freeCodec)> encoder(avcodec_alloc_context3(codec),
                                                                 freeCodec);
    if (!encoder) return false;
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    encoder->framerate = {25, 1};
    encoder->gop_size = 10;
    // The flag must be set before the encoder is opened, because opening then produces the codec
    // headers that avcodec_parameters_from_context copies into the stream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) return false;
    stream->time_base = encoder->time_base;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(format, nullptr) < 0) return false;

    const auto freeFrame = [](AVFrame* f) { av_frame_free(&f); };
    std::unique_ptr<AVFrame, decltype(freeFrame)> frame(av_frame_alloc(), freeFrame);
    const auto freePacket = [](AVPacket* p) { av_packet_free(&p); };
    std::unique_ptr<AVPacket, decltype(freePacket)> packet(av_packet_alloc(), freePacket);
    if (!frame || !packet) return false;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;

    // Writes out the packets the encoder has ready. The encoder may want more input before it
    // gives one, so a turn can write nothing.
    const auto drain = [&]() {
        while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
            // Writing the header may have changed the stream's time base. If it became 1/12800,
            // timestamp 3 in 1/25 units turns into 1536.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet.get()) < 0) return false;
        }
        return true;
    };
    // One turn more than there are frames: with 5, turns 0 to 4 send pictures and turn 5 sends
    // null, which makes the encoder give up the packets it still holds.
    for (int i = 0; i <= frames; ++i) {
        const bool last = i == frames;
        if (!last) {
            // The encoder may still refer to the buffer of the previous turn; this copies it if
            // so, before the pixels are overwritten.
            if (av_frame_make_writable(frame.get()) < 0) return false;
            // A grey picture growing brighter: the first frame is mid grey.
            for (int y = 0; y < height; ++y) {
                // Rows are `linesize` bytes apart, which can be more than the width.
                for (int x = 0; x < width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(128 + i);
            }
            // The two colour planes have half the width and height, 32 × 24 for a 64 × 48 clip;
            // 128 in both means no colour.
            for (int y = 0; y < height / 2; ++y) {
                for (int x = 0; x < width / 2; ++x) {
                    frame->data[1][y * frame->linesize[1] + x] = 128;
                    frame->data[2][y * frame->linesize[2] + x] = 128;
                }
            }
            // Counted in the encoder's 1/25 second units, so frame 3 is shown at 0.12 s.
            frame->pts = i;
        }
        if (avcodec_send_frame(encoder.get(), last ? nullptr : frame.get()) < 0) return false;
        if (!drain()) return false;
    }
    // The trailer completes the MP4 index, so it must follow the flushed packets.
    return av_write_trailer(format) >= 0;
}

}  // namespace Platform::Testing
