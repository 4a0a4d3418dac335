#pragma once
// A running camera: a stream of frames from a video source, of which the newest is always at
// hand for a preview and as the still the shutter takes. A session that can record movies
// writes one while the preview goes on, with the microphone's sound where it has one. The
// camera screen drives it; the program's implementation is a GStreamer pipeline
// (Platform/Gtk/GstCameraSession).
//
// Threads: every call is the main thread's; the handlers are called on the main thread (frames
// coalesced: a preview that is slower than the camera sees the newest).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Image.h"

namespace Platform {

class CameraSession {
  public:
    using FrameHandler = std::function<void(const Image& frame)>;
    using ErrorHandler = std::function<void(const std::string& reason)>;
    /// A movie is complete (true) or failed (false, with the reason); called once per movie.
    using RecordingHandler = std::function<void(bool complete, const std::string& reason)>;

    virtual ~CameraSession() = default;

    /// Starts the stream; false (and `error` set) when it cannot start.
    virtual bool start(FrameHandler onFrame, ErrorHandler onError, std::string* error) = 0;
    /// Stops the stream and every thread it runs; nothing is delivered afterwards.
    virtual void stop() = 0;
    /// The newest frame at the stream's full size; none before the first frame.
    virtual std::optional<Image> captureStill() = 0;
    /// The camera's name, as the photo's "Model".
    virtual std::string deviceName() const = 0;

    /// Whether this session can write movies at all.
    virtual bool canRecordMovies() const { return false; }
    /// Starts writing a QuickTime movie to the existing file `path` (in the sandbox) on a
    /// running session; false (and `error` set) when it cannot. `onFinished` hears the end.
    virtual bool startRecording(const std::string& /*path*/, RecordingHandler /*onFinished*/,
                                std::string* error) {
        if (error) *error = "This camera cannot record movies.";
        return false;
    }
    /// Ends the movie: what was captured is written out, then `onFinished` is called.
    virtual void stopRecording() {}
    virtual bool isRecording() const { return false; }
};

}  // namespace Platform
