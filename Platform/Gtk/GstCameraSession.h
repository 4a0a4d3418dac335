#pragma once
// The camera over GStreamer: devices from a device monitor on "Video/Source", and a session
// whose pipeline runs the source through decodebin and videoconvert into BGRA frames (the
// drawing library's ARGB32 layout on this machine's byte order) at an appsink that keeps only
// the newest buffer. The source is injectable ("videotestsrc pattern=smpte ! video/x-raw,…"),
// so the pipeline is tested without a camera.
//
// A movie is recorded by the same pipeline: the frames are split after videoconvert, one branch
// keeps the preview going, the other is encoded by x264enc and written by qtmux into a
// QuickTime file, with the sound source (the machine's microphone, or a description such as
// "audiotestsrc is-live=true") as raw 16-bit PCM beside it. Starting and ending a movie
// restarts the pipeline; the movie is complete once end-of-stream has reached the file.
//
// V4L2 names no facing, so "front" and "rear" are the second and the first device found.
//
// Threads: as CameraSession. The appsink's streaming thread copies each frame under a lock and
// hands it to the main queue.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/CameraSession.h"

namespace Platform {

class GstCameraSession : public CameraSession {
  public:
    struct Device {
        std::string name;    // the device's display name
        std::string node;    // its device node ("/dev/video0"), when it has one
        std::string source;  // the pipeline description of its source element
    };

    /// The video sources the device monitor finds, in its order.
    static std::vector<Device> devices();
    /// True when a source exists and the elements the pipeline needs are installed.
    static bool isAvailable();
    /// True when the elements a movie needs (H.264 encoder, QuickTime muxer) are installed.
    static bool canEncodeMovies();
    /// The permission for the device `index` (0 first, 1 second): 3 when its node opens for
    /// reading and writing, 2 when the open is refused; 3 for a device without a node.
    static int authorizationStatus(std::size_t index);

    /// A session on `source` (a pipeline description of the source part), named `name`.
    GstCameraSession(std::string source, std::string name);
    /// A session on the device `index` (0 rear: the first; 1 front: the second if any, else
    /// the first); null when there is none.
    static std::unique_ptr<GstCameraSession> forDevice(std::size_t index);
    ~GstCameraSession() override;

    bool start(FrameHandler onFrame, ErrorHandler onError, std::string* error) override;
    void stop() override;
    std::optional<Image> captureStill() override;
    std::string deviceName() const override { return name_; }

    /// The sound of movies: a pipeline description of a sound source, or the machine's
    /// microphone (the first capture device that is no monitor of the speakers) when
    /// `description` is absent and `microphone` is set; neither: silent movies.
    void setAudioSource(std::optional<std::string> description, bool microphone = false);

    bool canRecordMovies() const override { return canEncodeMovies(); }
    bool startRecording(const std::string& path, RecordingHandler onFinished,
                        std::string* error) override;
    void stopRecording() override;
    bool isRecording() const override;

    /// What the pipeline's callbacks share with the session.
    struct State;
    /// An end of stream or an error of the running pipeline, handed to the main thread.
    void handleBusMessage(bool endOfStream, const std::string& reason);

  private:
    bool launch(const std::string& description, const std::string& moviePath, std::string* error);
    void shutDownPipeline();
    void finishRecording(bool complete, const std::string& reason);

    std::string source_;
    std::string name_;
    std::optional<std::string> audioDescription_;
    bool microphone_ = false;
    std::shared_ptr<State> state_;  // shared with the streaming thread's callbacks
};

}  // namespace Platform
