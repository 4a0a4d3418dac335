#pragma once
// The Linux audio recorder, on GStreamer: the capture device's element → audioconvert →
// audioresample → 44.1 kHz 16-bit mono → wavenc → filesink. Recording is available when wavenc
// is installed and a device monitor on "Audio/Source" finds a capture device (the monitor
// sources of the sound server, which record what the speakers play, do not count). The source
// can be given as a pipeline description instead ("audiotestsrc is-live=true" in tests); it then
// also stands for the device.
//
// stop() sends end-of-stream; the finish is reported once it has reached the sink, when wavenc
// has written the sizes into the header, and the recorder counts as recording until then. A bus
// error while recording is reported as an encoding error.
//
// Threads: main thread. The pipeline's bus is read synchronously on the streaming threads and
// every message of interest is handed to the main queue, so it works under any installed queue.
#include <optional>
#include <string>

#include "Platform/Foundation/AudioRecorder.h"

// GStreamer's element type, named without its headers.
typedef struct _GstElement GstElement;

namespace Platform {

class GstAudioRecording : public AudioRecording {
  public:
    /// `sourceDescription` absent: the machine's capture device.
    explicit GstAudioRecording(std::optional<std::string> sourceDescription = std::nullopt);

    bool isAvailable() const override;
    std::shared_ptr<AudioRecorder> makeRecorder(const std::string& path,
                                                std::optional<PlatformError>* error) override;

    /// Initialises GStreamer once for the process; false when it cannot be.
    static bool initialize();
    /// A new element of the machine's microphone (the first capture device that is no monitor
    /// of the speakers), owned by the caller; null when there is none.
    static GstElement* makeMicrophoneElement();

  private:
    std::optional<std::string> sourceDescription_;
};

}  // namespace Platform
