#pragma once
// The camera over GStreamer: devices from a device monitor on "Video/Source", and a session
// whose pipeline runs the source through decodebin and videoconvert into BGRA frames (the
// drawing library's ARGB32 layout on this machine's byte order) at an appsink that keeps only
// the newest buffer. The source is injectable ("videotestsrc pattern=smpte ! video/x-raw,…"),
// so the pipeline is tested without a camera.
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

    /// What the pipeline's callbacks share with the session.
    struct State;

  private:
    std::string source_;
    std::string name_;
    std::shared_ptr<State> state_;  // shared with the streaming thread's callbacks
};

}  // namespace Platform
