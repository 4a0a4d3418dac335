#include "Platform/Foundation/MediaFormat.h"

#include <sndfile.h>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace Platform {

namespace {

// Containers that describe one file by themselves. Playlist and list formats (hls, concat,
// ffconcat, image sequences) are left out: they name further files to open.
constexpr const char* kMovieFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,flv,mpeg,mpegts,ogg,asf,wav,mp3,aac,flac";

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

bool isLinearPCM(int format) {
    // The mask drops the container and byte order bits, leaving the sample encoding, so the same
    // encoding is recognised in any container.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<MediaFormat::Movie> MediaFormat::movieAtPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kMovieFormats, 0);
    AVFormatContext* context = nullptr;
    // "file:" makes the path a local file whatever it looks like ("concat:a|b", "http://…").
    const std::string url = "file:" + path;
    // On failure this call frees the context itself, so only the options remain to be released. It
    // also replaces the dictionary with the entries it did not use, which is why the dictionary is
    // freed on both outcomes.
    int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        return std::nullopt;
    }
    Movie movie;
    // The duration counts in units of 1/AV_TIME_BASE second, so 2500000 becomes 2.5 seconds.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        movie.duration = finiteOrZero(static_cast<double>(context->duration) / AV_TIME_BASE);
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* parameters = context->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        movie.hasVideoTrack = true;
        movie.width = parameters->width;
        movie.height = parameters->height;
        // Later video streams must not overwrite the size of the first.
        break;
    }
    avformat_close_input(&context);
    return movie;
}

std::optional<MediaFormat::Audio> MediaFormat::audioAtPath(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return std::nullopt;
    Audio audio;
    if (info.samplerate > 0) {
        audio.duration =
            finiteOrZero(static_cast<double>(info.frames) / static_cast<double>(info.samplerate));
    }
    // Some of libsndfile's readers find the rate by dividing by the frame count, so a stream
    // that holds no frames (an empty Ogg Vorbis file) would stop the program there.
    if (!isLinearPCM(info.format) && info.frames > 0 && info.samplerate > 0) {
        const int byteRate = sf_current_byterate(file);
        if (byteRate > 0) audio.bitrate = static_cast<double>(byteRate) * 8;
    }
    sf_close(file);
    return audio;
}

}  // namespace Platform
