#pragma once
// A running camera: a stream of frames from a video source, of which the newest is always at
// hand for a preview and as the still the shutter takes. The camera screen drives it; the
// program's implementation is a GStreamer pipeline (Platform/Gtk/GstCameraSession).
//
// Threads: start, stop and captureStill are the main thread's; the handlers are called on the
// main thread (frames coalesced: a preview that is slower than the camera sees the newest).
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

    virtual ~CameraSession() = default;

    /// Starts the stream; false (and `error` set) when it cannot start.
    virtual bool start(FrameHandler onFrame, ErrorHandler onError, std::string* error) = 0;
    /// Stops the stream and every thread it runs; nothing is delivered afterwards.
    virtual void stop() = 0;
    /// The newest frame at the stream's full size; none before the first frame.
    virtual std::optional<Image> captureStill() = 0;
    /// The camera's name, as the photo's "Model".
    virtual std::string deviceName() const = 0;
};

}  // namespace Platform
