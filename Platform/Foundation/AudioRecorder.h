#pragma once
// The platform's audio recorder: records the microphone into one file (WAV, 44.1 kHz, 16-bit,
// mono), once or for a limited time, and tells its delegate when a recording has finished (with
// whether the file is complete) or failed while encoding. Recorders are made by the installed
// AudioRecording service, which also says whether the machine can record at all.
//
// Threads: every call and every delegate callback runs on the main thread; a recorder reports
// through the main queue, never from inside a call to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class AudioRecorder;

class AudioRecorderDelegate {
  public:
    virtual ~AudioRecorderDelegate() = default;
    /// A recording ended: by stop(), by its time limit, or by a failure that left the file
    /// unfinished (`successfully` false).
    virtual void audioRecorderDidFinishRecording(AudioRecorder& recorder, bool successfully) = 0;
    /// Recording failed while it was running; no finish follows.
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& recorder,
                                                  const PlatformError& error) = 0;
};

class AudioRecorder {
  public:
    virtual ~AudioRecorder() = default;

    /// The file the recorder writes.
    virtual const std::string& url() const = 0;
    void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<AudioRecorderDelegate> delegate() const { return delegate_.lock(); }

    /// Claims the file (made empty) so recording can start at once; false when it cannot.
    virtual bool prepareToRecord() = 0;
    /// Starts recording into the file from its start; false when it cannot start.
    virtual bool record() = 0;
    /// Starts recording and stops by itself after `seconds`.
    virtual bool recordForDuration(double seconds) = 0;
    /// Ends the recording; the finish is reported once the file is complete, and isRecording
    /// stays true until then.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    /// Seconds recorded so far in the current recording (0 when none runs).
    virtual double currentTime() const = 0;

  private:
    std::weak_ptr<AudioRecorderDelegate> delegate_;
};

/// Makes recorders: the platform's recorder class. Empty slot: no recorder on this machine.
class AudioRecording {
  public:
    virtual ~AudioRecording() = default;
    static ServiceSlot<AudioRecording>& slot();
    /// The installed service, or null.
    static std::shared_ptr<AudioRecording> shared() { return slot().get(); }

    /// Whether the machine can record audio (a capture device and the encoder are there).
    virtual bool isAvailable() const = 0;
    /// A recorder for the file `path`, or null with `error` set.
    virtual std::shared_ptr<AudioRecorder> makeRecorder(const std::string& path,
                                                        std::optional<PlatformError>* error) = 0;
};

}  // namespace Platform
