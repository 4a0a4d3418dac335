/*
 * Makes square thumbnails from encoded pictures and from video files, and draws the placeholder by
 * hand. Both kinds of source are first decoded to an Image, a picture at reduced size and a video
 * frame at full size, and then go through centreSquare, which does the scaling and cropping. A
 * step that fails while decoding or cropping ends in an absent result. The FFmpeg objects are held
 * by unique_ptr with the closers below, so early returns release them.
 */
#include "Platform/Foundation/PhotoLibraryThumbnails.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "Platform/Foundation/GraphicsContext.h"
#include "Platform/Foundation/PhotoLibrary.h"

namespace Platform {

namespace {

constexpr double kSide = kPhotoLibraryThumbnailSide;

// The FFmpeg free functions that take a pointer to a pointer set it to null; here that clears only
// the parameter, which is enough because unique_ptr is done with it.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The first frame the decoder gives for the file's best video stream.
std::unique_ptr<AVFrame, FrameCloser> firstFrame(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return nullptr;
    // Owned only from here on: when avformat_open_input fails, it has already freed the context
    // and there is nothing to close.
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) return nullptr;
    // A bounded number of packets: a damaged file must not keep us reading forever.
    for (int packets = 0; packets < 512; ++packets) {
        const bool more = av_read_frame(format.get(), packet.get()) >= 0;
        if (more && packet->stream_index != stream) {
            // The same packet is reused for each read, so its data must be released before the
            // next one.
            av_packet_unref(packet.get());
            continue;
        }
        // At the end of the file a null packet tells the decoder to drain, so a frame it held back
        // for reordering still comes out.
        const int sent = avcodec_send_packet(decoder.get(), more ? packet.get() : nullptr);
        if (more) av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) return nullptr;
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) return frame;
        // EAGAIN means the decoder wants more input, which is worth another round only while the
        // file has packets left.
        if (received != AVERROR(EAGAIN) || !more) return nullptr;
    }
    return nullptr;
}

}  // namespace

std::optional<Image> PhotoLibraryThumbnails::centreSquare(const Image& image) {
    const ImageSize size = image.size();
    // Also keeps the division by the shorter side below from dividing by zero.
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    auto context = GraphicsContext::create({kSide, kSide});
    if (!context) return std::nullopt;
    // The shorter side is scaled to fill the square and the longer one overhangs equally at both
    // ends: 600 x 400 gets scale 0.375, becomes 225 x 150 and is drawn at x = -37.5, so the
    // context's edges do the cropping.
    const double scale = kSide / std::min(size.width, size.height);
    const double w = size.width * scale;
    const double h = size.height * scale;
    context->drawImageInRect(image, {(kSide - w) / 2, (kSide - h) / 2, w, h});
    return context->image();
}

std::optional<Image> PhotoLibraryThumbnails::ofImageData(const QRLData& data) {
    const auto size = Image::sizeOfData(data);
    if (!size || size->width <= 0 || size->height <= 0) return std::nullopt;
    // A box whose fitted drawing covers the square: the reduced decode keeps enough pixels.
    const double side =
        kSide * std::max(size->width, size->height) / std::min(size->width, size->height);
    // For a 600 x 400 picture the box side is 150 * 600 / 400 = 225, and fitting into it gives 225
    // x 150. A box of 150 would give only 150 x 100, which centreSquare would have to enlarge.
    const auto image = Image::imageWithDataForFittingInSize(data, {side, side});
    return image ? centreSquare(*image) : std::nullopt;
}

std::optional<Image> PhotoLibraryThumbnails::ofVideoFile(const std::string& path) {
    const auto frame = firstFrame(path);
    if (!frame || frame->width <= 0 || frame->height <= 0) return std::nullopt;
    // The dimensions come from the file, so they are checked before memory is allocated for them.
    if (!ImageBitmap::fitsLimits(frame->width, frame->height)) return std::nullopt;
    auto bitmap = ImageBitmap::allocate(frame->width, frame->height);
    if (!bitmap) return std::nullopt;
    // The bitmap's 0xAARRGGBB pixels are B, G, R, A bytes in memory on this little-endian
    // platform: swscale's BGRA, opaque.
    std::unique_ptr<SwsContext, ScaleCloser> scaler(sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return std::nullopt;
    // BGRA is a packed format, so only the first plane is used. Its rows follow each other without
    // padding: a frame 1920 pixels wide has a stride of 7680 bytes.
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(bitmap->data()), nullptr, nullptr,
                               nullptr};
    int strides[4] = {frame->width * 4, 0, 0, 0};
    // Source and target have the same size, so this step only converts the pixel format; sws_scale
    // answers the number of rows it wrote.
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <=
        0)
        return std::nullopt;
    const auto image = Image::imageWithBitmap(std::move(*bitmap));
    return image ? centreSquare(*image) : std::nullopt;
}

Image PhotoLibraryThumbnails::placeholder(bool video) {
    constexpr int side = kPhotoLibraryThumbnailSide;
    auto bitmap = ImageBitmap::allocate(side, side);
    for (int y = 0; y < side; ++y) {
        std::uint32_t* row = bitmap->row(y);
        for (int x = 0; x < side; ++x) {
            // A border 4 pixels wide: columns and rows 0 to 3 and 146 to 149.
            const bool frame = x < 4 || y < 4 || x >= side - 4 || y >= side - 4;
            std::uint32_t pixel = frame ? 0xFF8E8E93u : 0xFFD1D1D6u;
            // A play mark: a triangle pointing right in the middle.
            if (video) {
                // Distance from the triangle's left edge: with a side of 150, dx is x - 55, so the
                // mark spans columns 55 to 99.
                const int dx = x - side / 2 + 20;
                const int dy = std::abs(y - side / 2);
                // The half height shrinks linearly from 26 at the left edge to 0 at the tip,
                // compared by cross-multiplying to stay in integers: at dx = 0, dy may reach 25,
                // and at dx = 44 only dy = 0 passes, as 0 < 26.
                if (dx >= 0 && dx < 45 && dy * 45 < (45 - dx) * 26) pixel = 0xFF636366u;
            }
            row[x] = pixel;
        }
    }
    return *Image::imageWithBitmap(std::move(*bitmap));
}

}  // namespace Platform
