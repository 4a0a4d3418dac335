// Fuzzes the readers behind getFormatData with untrusted file contents: the same bytes are read
// as a movie (libavformat, as for a "video/…" type) and as an audio file (libsndfile, as for an
// "audio/…" type). Whatever they hold, the readers answer or refuse, and every number they give
// is finite and not negative.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "Platform/Foundation/MediaFormat.h"

namespace {

/// The file the readers open: an in-memory file, so each input costs no disk write.
int fileDescriptor = -1;
std::string filePath;

void requireSound(double value) {
    if (!std::isfinite(value) || value < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A broken file makes libavformat explain itself on every input.
    av_log_set_level(AV_LOG_QUIET);
    fileDescriptor = memfd_create("media-format-fuzz", MFD_CLOEXEC);
    if (fileDescriptor < 0) std::abort();
    filePath = "/proc/self/fd/" + std::to_string(fileDescriptor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fileDescriptor, 0) != 0) std::abort();
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n =
            pwrite(fileDescriptor, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0) std::abort();
        written += static_cast<std::size_t>(n);
    }
    if (const auto movie = Platform::MediaFormat::movieAtPath(filePath)) {
        requireSound(movie->duration);
        requireSound(movie->width);
        requireSound(movie->height);
        if (!movie->hasVideoTrack && (movie->width != 0 || movie->height != 0)) std::abort();
    }
    if (const auto audio = Platform::MediaFormat::audioAtPath(filePath)) {
        requireSound(audio->duration);
        if (audio->bitrate) requireSound(*audio->bitrate);
    }
    return 0;
}
