#pragma once
// The recording screen of captureAudio: a microphone picture, a record/stop button and the
// elapsed time, recording into the next free "audio_NNN.wav" of the temporary folder, stopping by
// itself after the optional time limit. Done closes it and answers the capture call once: the
// last finished recording's record, or an error code. Every way out (Done, an error exit,
// unloading) stops a running recording and the timer and clears the plugin's inUse.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/RepeatingTimer.h"
#include "Platform/Foundation/AudioRecorder.h"
#include "Platform/Foundation/AudioSession.h"
#include "Platform/UI/BarButtonItem.h"
#include "Platform/UI/ViewController.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

class QRLCapture;

class QRLAudioRecorderViewController : public Platform::ViewController,
                                       public Platform::AudioRecorderDelegate {
  public:
    static std::shared_ptr<QRLAudioRecorderViewController> initWithCommand(
        const std::shared_ptr<QRLCapture>& captureCommand, std::optional<double> duration,
        std::string callbackId);
    ~QRLAudioRecorderViewController() override;

    // Actions.
    void processButton();
    void dismissAudioView();
    void updateTime();
    static std::string formatTime(int seconds);

    // Recorder callbacks.
    void audioRecorderDidFinishRecording(Platform::AudioRecorder& recorder,
                                         bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(Platform::AudioRecorder& recorder,
                                          const Platform::PlatformError& error) override;
    void stopRecordingCleanup();

    /// Drops the view and clears the plugin's inUse (the screen is going away unanswered).
    void viewDidUnload();
    void viewWillAppear(bool animated) override;
    unsigned long supportedInterfaceOrientations() const override;
    long preferredStatusBarStyle() const { return 0; }
    static std::string resolveImageResource(const std::string& name) { return name; }

    // What tests and the view look at.
    const std::shared_ptr<Platform::View>& recordButton() const { return recordButton_; }
    const std::shared_ptr<Platform::View>& timerLabel() const { return timerLabel_; }
    const std::shared_ptr<Platform::View>& recordingView() const { return recordingView_; }
    const std::shared_ptr<Platform::BarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<Platform::AudioRecorder>& avRecorder() const { return avRecorder_; }
    unsigned errorCode() const { return errorCode_; }
    bool isTimed() const { return isTimed_; }
    bool isTimerRunning() const { return timer_ && timer_->isValid(); }
    bool isClosed() const { return closed_; }

    QRLAudioRecorderViewController(const std::shared_ptr<QRLCapture>& captureCommand,
                                   std::optional<double> duration, std::string callbackId);

  protected:
    void loadView() override;
    void viewDidLoad() override;

  private:
    void startRecording();
    void stopTimer();
    void resetSession();
    std::string localized(const std::string& key) const;

    std::shared_ptr<QRLCapture> captureCommand_;  // strong: the plugin lives while the screen does
    std::optional<double> duration_;
    std::string callbackId_;
    unsigned errorCode_ = 3;
    bool isTimed_ = false;
    bool closed_ = false;
    QRLPluginResult::Ptr pluginResult_;
    std::shared_ptr<Platform::AudioRecorder> avRecorder_;
    std::shared_ptr<Platform::AudioSession> avSession_;
    std::shared_ptr<Platform::RepeatingTimer> timer_;
    std::shared_ptr<Platform::BarButtonItem> doneButton_;
    std::shared_ptr<Platform::View> recordButton_;
    std::optional<Platform::Image> recordImage_;
    std::optional<Platform::Image> stopRecordImage_;
    std::shared_ptr<Platform::View> recordingView_;
    std::shared_ptr<Platform::View> timerLabel_;
};
