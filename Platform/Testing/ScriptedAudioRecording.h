#pragma once
// Doubles of the audio recorder and the audio session for tests without a sound device.
//
// ScriptedAudioRecording makes ScriptedAudioRecorders (or refuses to), and keeps the last one
// for the test to drive. A scripted recorder writes a small placeholder file when it starts,
// counts time only when the test says so (setCurrentTime), ends a timed recording through the
// main queue's clock, and reports a stop on a later main-queue turn, as the real one reports
// once the file is complete. The test can make the start, the finish or the encoding fail.
//
// ScriptedAudioSession records the categories and activations asked of it, and can offer a
// permission request whose answer the test chooses, or fail category and activation.
//
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/AudioRecorder.h"
#include "Platform/Foundation/AudioSession.h"

namespace Platform::Testing {

class ScriptedAudioRecorder : public AudioRecorder,
                              public std::enable_shared_from_this<ScriptedAudioRecorder> {
  public:
    explicit ScriptedAudioRecorder(std::string path) : path_(std::move(path)) {}

    const std::string& url() const override { return path_; }
    bool prepareToRecord() override;
    bool record() override;
    bool recordForDuration(double seconds) override;
    void stop() override;
    bool isRecording() const override { return recording_; }
    double currentTime() const override { return recording_ ? currentTime_ : 0; }

    // Test controls.
    void setCurrentTime(double seconds) { currentTime_ = seconds; }
    /// The next start fails.
    void failNextStart() { failStart_ = true; }
    /// The next finish (by stop or limit) reports an unsuccessful recording.
    void finishNextUnsuccessfully() { finishOk_ = false; }
    /// Reports an encoding error now (while recording).
    void reportEncodeError();

    int starts() const { return starts_; }
    int stops() const { return stops_; }
    std::optional<double> lastLimit() const { return lastLimit_; }

  private:
    bool start(std::optional<double> limit);
    void finish(unsigned recording);

    std::string path_;
    bool recording_ = false;
    bool stopping_ = false;
    bool failStart_ = false;
    bool finishOk_ = true;
    double currentTime_ = 0;
    unsigned recordingNumber_ = 0;
    int starts_ = 0;
    int stops_ = 0;
    std::optional<double> lastLimit_;
};

class ScriptedAudioRecording : public AudioRecording {
  public:
    bool isAvailable() const override { return available_; }
    std::shared_ptr<AudioRecorder> makeRecorder(const std::string& path,
                                                std::optional<PlatformError>* error) override;

    void setAvailable(bool available) { available_ = available; }
    /// The next makeRecorder fails with an error.
    void failNextRecorder() { failNext_ = true; }
    const std::shared_ptr<ScriptedAudioRecorder>& lastRecorder() const { return last_; }
    /// The paths recorders were asked for, in order.
    const std::vector<std::string>& requestedPaths() const { return paths_; }

  private:
    bool available_ = true;
    bool failNext_ = false;
    std::shared_ptr<ScriptedAudioRecorder> last_;
    std::vector<std::string> paths_;
};

class ScriptedAudioSession : public AudioSession {
  public:
    bool setCategory(Category category, std::optional<PlatformError>* error) override;
    bool setActive(bool active, std::optional<PlatformError>* error) override;
    bool offersRecordPermissionRequest() const override { return permission_.has_value(); }
    void requestRecordPermission(std::function<void(bool granted)> answer) override;

    /// Offers a permission request that answers `granted` (absent: no request offered).
    void offerPermission(std::optional<bool> granted) { permission_ = granted; }
    void failCategory(bool fail) { failCategory_ = fail; }
    void failActivation(bool fail) { failActivation_ = fail; }
    int permissionRequests() const { return permissionRequests_; }
    /// "record", "playAndRecord", "active", "inactive", … in the order asked.
    const std::vector<std::string>& calls() const { return calls_; }

  private:
    std::optional<bool> permission_;
    bool failCategory_ = false;
    bool failActivation_ = false;
    int permissionRequests_ = 0;
    std::vector<std::string> calls_;
};

}  // namespace Platform::Testing
