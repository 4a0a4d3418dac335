#pragma once
// What the system reads from a media file to describe it: a movie's duration and the size of its
// first video track (FFmpeg's libavformat), an audio file's duration and, for compressed audio,
// its bit rate (libsndfile). Paths come from the page, so a movie is opened with the local-file
// protocol only and with container formats that never open further files: libavformat would
// otherwise follow network URLs, "concat:" lists and playlists naming other files.
//
// Threads: callable from any thread; nothing is shared.
#include <optional>
#include <string>

namespace Platform {

class MediaFormat {
  public:
    struct Movie {
        double duration = 0;  ///< seconds; 0 when the container gives none (never NaN)
        double width = 0;     ///< of the first video track; 0 without one
        double height = 0;
        bool hasVideoTrack = false;
    };
    struct Audio {
        double duration = 0;            ///< frames / sample rate, in seconds
        std::optional<double> bitrate;  ///< bits per second; absent for linear PCM
    };

    /// The movie at `path`, or absent when it cannot be opened as one.
    static std::optional<Movie> movieAtPath(const std::string& path);
    /// The audio file at `path`, or absent when libsndfile cannot read it.
    static std::optional<Audio> audioAtPath(const std::string& path);
};

}  // namespace Platform
