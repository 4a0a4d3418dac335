/*
 * Builds the recording screen in loadView and attaches a recorder for a newly claimed file in
 * viewDidLoad, then lets the button switch that recorder on and off. A start goes through the
 * permission request where there is one, then startRecording, which opens the audio session and
 * runs the clock timer. The end of a recording comes back through the recorder callbacks, which
 * restore the idle look and store the outcome in pluginResult_. dismissAudioView sends that
 * outcome, or errorCode_ if none is stored. closed_ is shared by these paths, so callbacks
 * arriving after closing have no effect.
 */
#include "Plugins/media-capture/QRLAudioRecorderViewController.h"

#include <cmath>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/LocalizedStrings.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/UI/Accessibility.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Presenter.h"
#include "Platform/UI/Screen.h"
#include "Plugins/media-capture/QRLAudioRecorderLayout.h"
#include "Plugins/media-capture/QRLCapture.h"
#include "Plugins/media-capture/QRLCaptureErrors.h"
#include "Plugins/media-capture/QRLCaptureImages.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "QuorvelLib/Classes/QRLScreenOrientationDelegate.h"

namespace {

// Two ticks per second: the label shows whole seconds, so it trails the recorder by about half a
// second at most.
constexpr double kTimerInterval = 0.5;
constexpr double kAnnouncementDelay = 0.5;

// A picture that failed to load counts as 0 × 0, so the layout can still be computed and the
// screen still opens.
Platform::Size sizeOf(const std::optional<Platform::Image>& image) {
    return image ? image->size() : Platform::Size{};
}

/// The width screens are laid out for: the main window's.
double mainWindowWidth() {
    // The presenter may be absent or not yet have a width; zero would collapse the layout, so the
    // screen's application frame stands in.
    if (auto presenter = Platform::Presenter::shared()) {
        const double width = presenter->containerBounds().width;
        if (width > 0) return width;
    }
    return Platform::Screen::mainScreen().applicationFrame().width;
}

/// The first free "audio_NNN.wav" of the temporary folder, claimed so nothing else takes it.
std::optional<std::string> claimRecordingFile(std::optional<Platform::PlatformError>* error) {
    // This exit leaves error unset, which is why viewDidLoad has its own text for a missing
    // recording file.
    if (!Platform::Sandbox::isInstalled()) return std::nullopt;
    const std::string directory =
        Platform::FileManager::standardizingPath(Platform::Sandbox::current().temporaryDirectory());
    return Platform::CheckedFileManager().claimNumberedFile(directory, "audio_%03d.wav", error);
}

}  // namespace

// isTimed_ starts out true exactly when a limit was given. It changes later with each start and
// stop, while duration_ keeps the limit for further recordings on the same screen.
QRLAudioRecorderViewController::QRLAudioRecorderViewController(
    const std::shared_ptr<QRLCapture>& captureCommand, std::optional<double> duration,
    std::string callbackId)
    : captureCommand_(captureCommand),
      duration_(duration),
      callbackId_(std::move(callbackId)),
      isTimed_(duration.has_value()) {}

std::shared_ptr<QRLAudioRecorderViewController> QRLAudioRecorderViewController::initWithCommand(
    const std::shared_ptr<QRLCapture>& captureCommand, std::optional<double> duration,
    std::string callbackId) {
    // The screen has to be owned by a shared_ptr: loadView, viewDidLoad and the recording steps
    // call weak_from_this or shared_from_this, and the latter throws without such an owner.
    return std::make_shared<QRLAudioRecorderViewController>(captureCommand, duration,
                                                            std::move(callbackId));
}

QRLAudioRecorderViewController::~QRLAudioRecorderViewController() {
    // Going away without closing (the presentation was torn down): stop what runs.
    stopTimer();
    if (avRecorder_ && avRecorder_->isRecording()) avRecorder_->stop();
}

// Looks the key up in the "Localizable" table of the plugin's own bundle, found by the plugin's
// class name, in the order of the user's preferred languages.
std::string QRLAudioRecorderViewController::localized(const std::string& key) const {
    return Platform::LocalizedStrings::localizedStringForKey(
        Platform::LocalizedStrings::pathOfBundleInMainBundle(QRLCapture::kClassName), key,
        "Localizable", Platform::LocalizedStrings::preferredLanguages());
}

void QRLAudioRecorderViewController::loadView() {
    const double width = mainWindowWidth();
    const auto microphoneImage = QRLCaptureImages::imageNamed(resolveImageResource(
        QRLAudioRecorderLayout::microphoneImageName(Platform::Screen::mainScreen().bounds())));
    const auto controlsImage =
        QRLCaptureImages::imageNamed(resolveImageResource("QRLCapture.bundle/controls_bg"));
    const auto recordingImage =
        QRLCaptureImages::imageNamed(resolveImageResource("QRLCapture.bundle/recording_bg"));
    // Both button pictures are kept as members because processButton and stopRecordingCleanup swap
    // them. Only the record picture feeds the layout, so the button's frame stays the same while
    // the stop picture is shown.
    recordImage_ =
        QRLCaptureImages::imageNamed(resolveImageResource("QRLCapture.bundle/record_button"));
    stopRecordImage_ =
        QRLCaptureImages::imageNamed(resolveImageResource("QRLCapture.bundle/stop_button"));
    const auto layout =
        QRLAudioRecorderLayout::layout(width, sizeOf(microphoneImage), sizeOf(controlsImage),
                                       sizeOf(recordingImage), sizeOf(recordImage_));

    auto root = Platform::View::make(Platform::Screen::mainScreen().applicationFrame());
    root->setName("audioRecorder");
    root->setBackgroundColor(Platform::Color{0.07, 0.07, 0.09, 1});

    // Shared set-up for the purely visual parts: they take no touches and are skipped by assistive
    // technology, so neither gets in the way of the button and the label.
    auto decoration = [&](Platform::Rect frame, const std::optional<Platform::Image>& image,
                          const char* name) {
        auto view = Platform::View::make(frame);
        view->setName(name);
        view->setBackgroundImage(image);
        view->setUserInteractionEnabled(false);
        view->setAccessibilityElementsHidden(true);
        return view;
    };
    root->addSubview(decoration(layout.microphone, microphoneImage, "microphone"));
    root->addSubview(decoration(layout.controls, controlsImage, "controls"));
    recordingView_ = decoration(layout.recording, recordingImage, "recordingView");
    recordingView_->setHidden(true);
    root->addSubview(recordingView_);

    // The label has the same rectangle as the indicator, so it is added after it and has a clear
    // background; otherwise one would cover the other.
    timerLabel_ = Platform::View::make(layout.recording, Platform::View::Kind::label);
    timerLabel_->setName("timerLabel");
    timerLabel_->setBackgroundColor(Platform::Color::clear());
    timerLabel_->setTextAlignment(Platform::View::TextAlignment::center);
    timerLabel_->setTextColor(Platform::Color{1, 1, 1, 1});
    timerLabel_->setText("0:00");
    timerLabel_->setAccessibilityHint(localized("recorded time in minutes and seconds"));
    // The trait mask gains "updates frequently" and loses "static text", since the text changes
    // while recording; the other bits stay as they were.
    timerLabel_->setAccessibilityTraits(
        (timerLabel_->accessibilityTraits() | Platform::UIAccessibilityTraitUpdatesFrequently) &
        ~Platform::UIAccessibilityTraitStaticText);
    timerLabel_->setUserInteractionEnabled(false);
    root->addSubview(timerLabel_);

    recordButton_ = Platform::View::make(layout.recordButton, Platform::View::Kind::button);
    recordButton_->setName("recordButton");
    recordButton_->setAccessibilityLabel(localized("toggle audio recording"));
    recordButton_->setAccessibilityTraits(Platform::UIAccessibilityTraitButton |
                                          Platform::UIAccessibilityTraitStartsMediaSession);
    recordButton_->setImage(recordImage_);
    // The button and the Done item belong to the screen, and their actions refer back to it. A
    // strong pointer here would form a cycle and keep the screen alive for good. Locking inside
    // the action also keeps the screen alive until the handler returns.
    std::weak_ptr<ViewController> weak = weak_from_this();
    recordButton_->setAction([weak] {
        if (auto self = std::static_pointer_cast<QRLAudioRecorderViewController>(weak.lock()))
            self->processButton();
    });
    root->addSubview(recordButton_);

    doneButton_ = std::make_shared<Platform::BarButtonItem>(
        Platform::BarButtonItem::SystemItem::done, [weak] {
            if (auto self = std::static_pointer_cast<QRLAudioRecorderViewController>(weak.lock()))
                self->dismissAudioView();
        });
    navigationItem().setRightBarButtonItem(doneButton_);
    setView(root);
}

void QRLAudioRecorderViewController::viewDidLoad() {
    Platform::postAccessibilityNotification(Platform::AccessibilityNotification::screenChanged,
                                            view());
    avSession_ = Platform::AudioSession::sharedInstance();
    std::optional<Platform::PlatformError> error;
    // The same error variable serves both steps, so the log below reports whichever of them
    // failed. The recorder is made once, so every recording on this screen goes to this one path.
    const auto path = claimRecordingFile(&error);
    auto recording = Platform::AudioRecording::shared();
    if (path && recording) avRecorder_ = recording->makeRecorder(*path, &error);
    if (!avRecorder_) {
        QRLLog("Failed to initialize AVAudioRecorder: %@\n",
               error ? error->localizedDescription() : std::string("no recording file"));
        // The name was claimed for this screen, so the file is given back when no recorder can use
        // it.
        if (path) Platform::CheckedFileManager().removeItem(*path);
        errorCode_ = CAPTURE_INTERNAL_ERR;
        // The screen is being presented right now; it closes on the next turn.
        std::weak_ptr<ViewController> weak = weak_from_this();
        // Both controls stay off until the deferred close runs, so no tap can reach a screen that
        // has no recorder.
        doneButton_->setEnabled(false);
        recordButton_->setEnabled(false);
        Platform::dispatchMain([weak] {
            if (auto self = std::static_pointer_cast<QRLAudioRecorderViewController>(weak.lock()))
                self->dismissAudioView();
        });
        return;
    }
    auto self = std::static_pointer_cast<QRLAudioRecorderViewController>(shared_from_this());
    avRecorder_->setDelegate(std::static_pointer_cast<Platform::AudioRecorderDelegate>(self));
    avRecorder_->prepareToRecord();
    recordButton_->setEnabled(true);
    doneButton_->setEnabled(true);
}

void QRLAudioRecorderViewController::viewWillAppear(bool animated) {
    // The status bar belongs to the window manager here; there is no style to set.
    ViewController::viewWillAppear(animated);
}

void QRLAudioRecorderViewController::viewDidUnload() {
    stopTimer();
    if (avRecorder_ && avRecorder_->isRecording()) avRecorder_->stop();
    setView(nullptr);
    if (captureCommand_) captureCommand_->setInUse(false);
}

// The result is a bit mask. Portrait is always in it; upside down joins only if the host's
// orientation delegate allows it too. A missing plugin, host or delegate gives plain portrait, and
// landscape is not offered in any case.
unsigned long QRLAudioRecorderViewController::supportedInterfaceOrientations() const {
    const unsigned long portrait =
        Platform::interfaceOrientationMask(Platform::UIInterfaceOrientationPortrait);
    const unsigned long upsideDown =
        Platform::interfaceOrientationMask(Platform::UIInterfaceOrientationPortraitUpsideDown);
    auto host = captureCommand_ ? captureCommand_->viewController() : nullptr;
    auto main = host ? host->orientationDelegate() : nullptr;
    if (main && (main->supportedInterfaceOrientations() & upsideDown)) return portrait | upsideDown;
    return portrait;
}

// Minutes are not folded into hours: 7 gives "0:07", 75 gives "1:15" and 3600 gives "60:00". The
// caller passes no negative values.
std::string QRLAudioRecorderViewController::formatTime(int seconds) {
    if (seconds > 59) return QRLFormat("%d:%02d", seconds / 60, seconds % 60);
    return QRLFormat("0:%02d", seconds);
}

// One button both starts and stops. A stop merely tells the recorder; the pictures, the session
// and the result are handled in audioRecorderDidFinishRecording. A start changes the look at once,
// before permission is known. That needs no undoing on refusal, because refusal closes the screen.
void QRLAudioRecorderViewController::processButton() {
    if (closed_ || !avRecorder_) return;
    if (avRecorder_->isRecording()) {
        avRecorder_->stop();
        isTimed_ = false;
        return;
    }
    recordButton_->setImage(stopRecordImage_);
    recordingView_->setHidden(false);
    if (avSession_ && avSession_->offersRecordPermissionRequest()) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        avSession_->requestRecordPermission([weak](bool granted) {
            // The answer may come on any thread; recording starts on the main thread.
            Platform::dispatchMain([weak, granted] {
                auto self = std::static_pointer_cast<QRLAudioRecorderViewController>(weak.lock());
                // The question can stay open for a long time, so the screen may have been closed
                // or released before the answer arrives.
                if (!self || self->closed_) return;
                if (granted) {
                    self->startRecording();
                    return;
                }
                QRLLog("Error creating audio session, microphone permission denied.");
                self->errorCode_ = CAPTURE_INTERNAL_ERR;
                self->dismissAudioView();
            });
        });
        return;
    }
    startRecording();
}

// Order matters: the session gets its category, is activated, and only then does the recorder
// start. The || chain stops at the first failure, so a session whose category was refused is not
// activated. A session failure closes the screen, whereas a recorder that will not start leaves it
// open for another try.
void QRLAudioRecorderViewController::startRecording() {
    std::optional<Platform::PlatformError> error;
    if (!avSession_ || !avSession_->setCategory(Platform::AudioSession::Category::record, &error) ||
        !avSession_->setActive(true, &error)) {
        errorCode_ = CAPTURE_INTERNAL_ERR;
        dismissAudioView();
        return;
    }
    bool started = false;
    if (duration_) {
        // Set again on each start, because a manual stop of an earlier recording clears it. The
        // recorder itself enforces the limit; no timer here counts it down.
        isTimed_ = true;
        started = avRecorder_->recordForDuration(*duration_);
    } else {
        started = avRecorder_->record();
    }
    if (!started) {
        // Nothing records: back to idle, with the answer of an unsuccessful recording ready.
        pluginResult_ = QRLPluginResult::resultWithStatusMessageToErrorObject(
            QRLResultStatus::IO_ERROR, CAPTURE_INTERNAL_ERR);
        // Cleared before the clean-up, which would otherwise announce a completed timed recording
        // although nothing was recorded.
        isTimed_ = false;
        stopRecordingCleanup();
        return;
    }
    timerLabel_->setText("0:00");
    // Any earlier timer is ended first, so two never update the label together.
    stopTimer();
    std::weak_ptr<ViewController> weak = weak_from_this();
    timer_ = Platform::RepeatingTimer::scheduled(kTimerInterval, [weak] {
        if (auto self = std::static_pointer_cast<QRLAudioRecorderViewController>(weak.lock()))
            self->updateTime();
    });
    // Done is off while recording, so the user has to stop first; stopRecordingCleanup turns it on
    // again.
    doneButton_->setEnabled(false);
    Platform::postAccessibilityNotification(Platform::AccessibilityNotification::layoutChanged,
                                            view());
}

void QRLAudioRecorderViewController::updateTime() {
    if (!avRecorder_) return;
    const double seconds = avRecorder_->currentTime();
    // Converting NaN, infinity or an out-of-range value to int is undefined in C++, so non-finite
    // and negative times read as 0. Fractions are cut off, not rounded: 75.9 shows as "1:15".
    const int whole = std::isfinite(seconds) && seconds > 0 ? static_cast<int>(seconds) : 0;
    timerLabel_->setText(formatTime(whole));
}

// May be called with no timer running, so every exit path can call it without checking first.
void QRLAudioRecorderViewController::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Errors are dropped because this is clean-up with nothing left to fall back on. It runs after
// each recording and again on closing, so it has to bear being repeated.
void QRLAudioRecorderViewController::resetSession() {
    if (!avSession_) return;
    std::optional<Platform::PlatformError> ignored;
    avSession_->setCategory(Platform::AudioSession::Category::playAndRecord, &ignored);
    avSession_->setActive(false, &ignored);
}

void QRLAudioRecorderViewController::audioRecorderDidFinishRecording(
    Platform::AudioRecorder& recorder, bool successfully) {
    // Once closed, the call has been answered or is about to be, so a late callback must not touch
    // the result.
    if (closed_) return;
    stopTimer();
    stopRecordingCleanup();
    if (successfully) {
        // The answer is an array holding one record. A later recording on this screen replaces it,
        // and it is not sent until the screen closes.
        QRLValue records = QRLValue::array(
            {captureCommand_->getMediaDictionaryFromPath(recorder.url(), "audio/wav")});
        pluginResult_ = QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK,
                                                                        std::move(records));
    } else {
        pluginResult_ = QRLPluginResult::resultWithStatusMessageToErrorObject(
            QRLResultStatus::IO_ERROR, CAPTURE_INTERNAL_ERR);
    }
}

void QRLAudioRecorderViewController::audioRecorderEncodeErrorDidOccur(
    Platform::AudioRecorder& /*recorder*/, const Platform::PlatformError& /*error*/) {
    if (closed_) return;
    stopTimer();
    stopRecordingCleanup();
    QRLLog("error recording audio");
    pluginResult_ = QRLPluginResult::resultWithStatusMessageToErrorObject(QRLResultStatus::IO_ERROR,
                                                                          CAPTURE_INTERNAL_ERR);
    // Unlike an unsuccessful finish, an encoding error closes the screen, and the error stored
    // just above is what gets sent.
    dismissAudioView();
}

// Returns the screen to idle after a finish, an encoding error or a failed start. It leaves
// pluginResult_ alone, so callers may store their result before or after calling it.
void QRLAudioRecorderViewController::stopRecordingCleanup() {
    if (avRecorder_ && avRecorder_->isRecording()) avRecorder_->stop();
    recordButton_->setImage(recordImage_);
    recordingView_->setHidden(true);
    doneButton_->setEnabled(true);
    resetSession();
    if (duration_ && isTimed_) {
        // The limit ended the recording: say so once the interface has settled.
        // It concerns the time label, where a platform that cannot speak it puts it.
        const std::string text = localized("timed recording complete");
        // The announcement comes after a delay, when the screen may be gone. It therefore captures
        // the finished text and a weak label instead of the screen, and the label may be null by
        // then.
        std::weak_ptr<Platform::View> label = timerLabel_;
        Platform::MainQueue::shared().after(kAnnouncementDelay, [text, label] {
            Platform::postAccessibilityNotification(
                Platform::AccessibilityNotification::announcement, label.lock(), text);
        });
    } else {
        Platform::postAccessibilityNotification(Platform::AccessibilityNotification::layoutChanged,
                                                view());
    }
}

void QRLAudioRecorderViewController::dismissAudioView() {
    if (closed_) return;
    // Set before anything else, so a callback or a second close triggered by the steps below
    // returns at once and the plugin gets a single answer from here.
    closed_ = true;
    stopTimer();
    if (auto presenting = presentingViewController()) {
        presenting->dismissViewControllerAnimated(true, nullptr);
    } else if (auto navigation = navigationController()) {
        navigation->dismissViewControllerAnimated(true, nullptr);
    }
    // A stored result wins over errorCode_. If the user presses Done without having recorded,
    // nothing is stored and the code still has its initial value, 3.
    if (!pluginResult_) {
        pluginResult_ = QRLPluginResult::resultWithStatusMessageToErrorObject(
            QRLResultStatus::ERROR, static_cast<std::int32_t>(errorCode_));
    }
    if (avRecorder_) {
        // The delegate is detached before stopping, so ending a recording that still runs cannot
        // call back into a closing screen.
        avRecorder_->setDelegate({});
        if (avRecorder_->isRecording()) avRecorder_->stop();
    }
    avRecorder_.reset();
    resetSession();
    // Cleared before the answer goes out, so a new captureAudio call made in response to it is not
    // turned away as busy.
    captureCommand_->setInUse(false);
    Platform::postAccessibilityNotification(Platform::AccessibilityNotification::screenChanged,
                                            nullptr);
    captureCommand_->answer(callbackId_, pluginResult_);
}
