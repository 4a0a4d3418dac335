/*
 * Drives the audio capture screen over scripted recorder, session and accessibility doubles, from
 * the capture request to the answer delivered under its callback id. Time format, layout and
 * pictures are tested directly; the remaining tests share a fixture in which captureAudio opens
 * the screen, tapRecord starts or stops the recorder, advance moves time on and tapDone closes. A
 * normal recording is answered only after Done, while session, recorder-creation and encoding
 * errors close the screen at once. Whichever way a capture ends, the plugin's inUse flag must
 * drop, or the next capture could not open.
 */
#include "Plugins/media-capture/QRLAudioRecorderViewController.h"

#include <gtest/gtest.h>

#include "Plugins/media-capture/QRLAudioNavigationController.h"
#include "Plugins/media-capture/QRLAudioRecorderLayout.h"
#include "Plugins/media-capture/QRLCaptureImages.h"
#include "support/FileContents.h"
#include "tests/Plugins/media-capture/QRLCaptureTestSupport.h"

namespace {

using capture_test::CaptureFixture;
using Status = QRLResultStatus;

// Minutes are neither padded nor wrapped at 60: 3725 seconds is 62 * 60 + 5, hence "62:05".
// Seconds take two digits.
TEST(AudioRecorderFormatTest, MinutesAndSecondsWithoutAnHourField) {
    const std::pair<int, const char*> cases[] = {{0, "0:00"},  {9, "0:09"},  {59, "0:59"},
                                                 {60, "1:00"}, {61, "1:01"}, {3725, "62:05"}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(QRLAudioRecorderViewController::formatTime(seconds), expected) << seconds;
}

// At width 375 the three bands stretch to the full width and keep their pictures' heights. The
// button keeps its own size and is centred in the controls: x = (375 - 72) / 2 = 151.5 and y = 240
// + (120 - 72) / 2 = 264.
TEST(AudioRecorderLayoutTest, ButtonCentredInTheControlsBelowTheMicrophone) {
    const auto layout =
        QRLAudioRecorderLayout::layout(375, {320, 240}, {8, 120}, {8, 40}, {72, 72});
    EXPECT_EQ(layout.microphone, (Platform::Rect{0, 0, 375, 240}));
    EXPECT_EQ(layout.controls, (Platform::Rect{0, 240, 375, 120}));
    EXPECT_EQ(layout.recording, (Platform::Rect{0, 0, 375, 40}));
    EXPECT_EQ(layout.recordButton, (Platform::Rect{151.5, 264, 72, 72}));

    // The 568h picture goes with a 568-point side in either orientation. The last row shows that
    // larger is not enough: 1280 by 800 takes the ordinary picture.
    const std::pair<Platform::Rect, const char*> screens[] = {
        {{0, 0, 320, 568}, "QRLCapture.bundle/microphone-568h"},
        {{0, 0, 568, 320}, "QRLCapture.bundle/microphone-568h"},
        {{0, 0, 320, 480}, "QRLCapture.bundle/microphone"},
        {{0, 0, 1280, 800}, "QRLCapture.bundle/microphone"}};
    for (const auto& [bounds, name] : screens)
        EXPECT_EQ(QRLAudioRecorderLayout::microphoneImageName(bounds), name) << bounds.width;
}

TEST(AudioRecorderImagesTest, EveryPictureIsBuiltIn) {
    for (const auto& name : QRLCaptureImages::names()) {
        auto image = QRLCaptureImages::builtinImageNamed(name);
        // Stops here on a missing picture, since the next lines dereference it.
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->size().width, 0) << name;
        EXPECT_GT(image->size().height, 0) << name;
    }
    EXPECT_FALSE(QRLCaptureImages::builtinImageNamed("QRLCapture.bundle/other"));
}

using AudioRecorderScreenTest = CaptureFixture;

// Closing before anything was recorded is answered as an error with code 3, which sets it apart
// from the code 0 of the failures further down.
TEST_F(AudioRecorderScreenTest, DoneRightAfterOpeningAnswersNoMediaFiles) {
    captureAudio("a1");
    ASSERT_TRUE(screen());
    EXPECT_TRUE(plugin->inUse());
    EXPECT_TRUE(screen()->recordButton()->isEnabled());
    EXPECT_EQ(screen()->timerLabel()->text(), "0:00");
    tapDone();
    const auto answers = resultsFor("a1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, static_cast<int>(Status::ERROR));
    EXPECT_EQ(text(answers[0]), R"({"code":3})");
    EXPECT_FALSE(plugin->inUse());
    EXPECT_FALSE(screen());
}

TEST_F(AudioRecorderScreenTest, RecordingShowsTheTimeAndDoneAnswersTheFile) {
    withFilePlugin();
    captureAudio("a1");
    tapRecord();
    ASSERT_TRUE(recorder().isRecording());
    // No duration was requested, so the recorder runs without a limit.
    EXPECT_FALSE(recorder().lastLimit());
    // Done is locked while recording, so the user has to stop before the file can be answered.
    EXPECT_FALSE(screen()->doneButton()->isEnabled());
    EXPECT_FALSE(screen()->recordingView()->isHidden());
    EXPECT_EQ(screen()->timerLabel()->text(), "0:00");
    // The category has to be set before the session is activated.
    EXPECT_EQ(session->calls(), (std::vector<std::string>{"record", "active"}));

    // The label follows the recorder's own clock, not the time that passed here; advance only lets
    // the screen's timer fire. Fractions are cut off, not rounded: 0.4 shows 0:00 and 61.9 shows
    // 1:01.
    recorder().setCurrentTime(0.4);
    advance(0.5);
    EXPECT_EQ(screen()->timerLabel()->text(), "0:00");
    recorder().setCurrentTime(1.2);
    advance(0.5);
    EXPECT_EQ(screen()->timerLabel()->text(), "0:01");
    recorder().setCurrentTime(61.9);
    advance(0.5);
    EXPECT_EQ(screen()->timerLabel()->text(), "1:01");

    tapRecord();  // stop
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_FALSE(screen()->isTimerRunning());
    EXPECT_TRUE(screen()->doneButton()->isEnabled());
    EXPECT_TRUE(screen()->recordingView()->isHidden());
    EXPECT_TRUE(resultsFor("a1").empty()) << "the answer waits for Done";
    tapDone();

    const auto answers = resultsFor("a1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, static_cast<int>(Status::OK));
    // The message is an array of files, here with a single record.
    const QRLValue& record = (*answers[0].message)[0];
    EXPECT_EQ(record["name"], "audio_001.wav");
    EXPECT_EQ(record["fullPath"], tmp() + "/audio_001.wav");
    EXPECT_EQ(record["type"], "audio/wav");
    EXPECT_EQ(record["localURL"], "qrlfile://localhost/temporary/audio_001.wav");
    EXPECT_GT(record["size"].get<std::uint64_t>(), 0u);
    // The date is in milliseconds since 1970. A value in seconds would be near 1.7e9 and fail this
    // bound.
    EXPECT_GT(record["lastModifiedDate"].get<double>(), 1e12);
    EXPECT_EQ(session->calls().back(), "inactive");
}

// The requested duration becomes the recorder's limit. The recording still runs at 4.5 seconds and
// is over at 5.0 with no tap; the announcement follows half a second later, and just once.
TEST_F(AudioRecorderScreenTest, TimedRecordingStopsByItselfAndIsAnnouncedOnce) {
    captureAudio("a1", {{"duration", 5}});
    tapRecord();
    EXPECT_EQ(recorder().lastLimit(), 5.0);
    advance(4.5);
    EXPECT_TRUE(recorder().isRecording());
    advance(0.5);
    EXPECT_FALSE(recorder().isRecording());
    EXPECT_TRUE(screen()->doneButton()->isEnabled());
    // The button shows the record picture again, recognised by its size.
    EXPECT_EQ(screen()->recordButton()->image()->size(),
              QRLCaptureImages::builtinImageNamed("QRLCapture.bundle/record_button")->size());
    EXPECT_EQ(accessibility->announcements("timed recording complete"), 0u) << "only 0.5 s later";
    advance(0.5);
    EXPECT_EQ(accessibility->announcements("timed recording complete"), 1u);
    tapDone();
    EXPECT_EQ(resultsFor("a1").at(0).status, static_cast<int>(Status::OK));
}

TEST_F(AudioRecorderScreenTest, StoppingATimedRecordingByHandIsNotAnnounced) {
    captureAudio("a1", {{"duration", 5}});
    tapRecord();
    advance(1);
    tapRecord();
    // Goes well past both the 5-second limit and the delayed announcement, so a leftover of either
    // would show up.
    advance(10);
    EXPECT_EQ(accessibility->announcements("timed recording complete"), 0u);
    tapDone();
    EXPECT_EQ(resultsFor("a1").at(0).status, static_cast<int>(Status::OK));
}

// Four taps make two complete recordings on one screen. The recorder is requested once and started
// twice on the same path, so the second recording replaces the first and no second file appears.
TEST_F(AudioRecorderScreenTest, RecordingAgainOverwritesTheFileAndDoneAnswersTheLast) {
    captureAudio("a1");
    tapRecord();
    tapRecord();
    tapRecord();
    tapRecord();
    tapDone();
    EXPECT_EQ(recording->requestedPaths().size(), 1u);
    const auto answers = resultsFor("a1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(recorder().starts(), 2);
    EXPECT_EQ(testing_support::readFile(tmp() + "/audio_001.wav"), "scripted recording 2");
    EXPECT_FALSE(std::filesystem::exists(tmp() + "/audio_002.wav"));
}

// The name is settled when the screen opens, before any recording: audio_001.wav exists, so the
// recorder gets audio_002.wav and the earlier file keeps its contents.
TEST_F(AudioRecorderScreenTest, TheFileTakesTheFirstFreeNumber) {
    testing_support::writeFile(tmp() + "/audio_001.wav", "earlier");
    captureAudio("a1");
    EXPECT_EQ(recorder().url(), tmp() + "/audio_002.wav");
    EXPECT_EQ(testing_support::readFile(tmp() + "/audio_001.wav"), "earlier");
}

// Every error exit closes at once with ERROR {code 0}, logs its line where it has one, clears
// inUse, and a new capture is accepted afterwards.
TEST_F(AudioRecorderScreenTest, ErrorExitsCloseAtOnceAndFreeThePlugin) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // False where opening the screen already fails, as there is then no button left to tap.
        bool tapsRecord;
        // Null where no particular log line is expected.
        const char* logLine;
    };
    const Case cases[] = {
        {"permission denied", [this] { session->offerPermission(false); }, true,
         "Error creating audio session, microphone permission denied."},
        {"category refused", [this] { session->failCategory(true); }, true, nullptr},
        {"activation refused", [this] { session->failActivation(true); }, true, nullptr},
        {"no recorder", [this] { recording->failNextRecorder(); }, false,
         "Failed to initialize AVAudioRecorder: scripted recorder refused\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // A fresh id for each case, so the answer count cannot include one from an earlier case.
        const std::string id = "e" + std::to_string(++n);
        captureAudio(id);
        if (c.tapsRecord) tapRecord();
        const auto answers = resultsFor(id);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, static_cast<int>(Status::ERROR));
        EXPECT_EQ(text(answers[0]), R"({"code":0})");
        EXPECT_FALSE(plugin->inUse());
        EXPECT_FALSE(screen());
        if (c.logLine) {
            EXPECT_EQ(log.count(c.logLine), 1u);
        }
        // Undoes the scripted refusals, so that the next case fails for its own reason alone.
        session->offerPermission(std::nullopt);
        session->failCategory(false);
        session->failActivation(false);
    }
    captureAudio("after");
    EXPECT_TRUE(screen());
    EXPECT_TRUE(plugin->inUse());
}

TEST_F(AudioRecorderScreenTest, GrantedPermissionStartsRecordingOnTheMainQueue) {
    session->offerPermission(true);
    captureAudio("a1");
    // Taps the button directly instead of through tapRecord, to look at the state before the main
    // queue runs. The grant has to travel through that queue before recording begins.
    ASSERT_TRUE(screen()->recordButton()->tap());
    EXPECT_FALSE(recorder().isRecording()) << "waits for the answer";
    queue->runUntilIdle();
    EXPECT_TRUE(recorder().isRecording());
    EXPECT_EQ(session->permissionRequests(), 1);
}

// A failed start leaves the screen open and idle, and no answer goes out yet. The failure is
// remembered, though: Done then gives IO_ERROR with code 0, not the code 3 of a screen where
// nothing was tried.
TEST_F(AudioRecorderScreenTest, ARecordingThatCannotStartReturnsToIdle) {
    captureAudio("a1");
    recorder().failNextStart();
    tapRecord();
    EXPECT_FALSE(screen()->isTimerRunning());
    EXPECT_TRUE(screen()->doneButton()->isEnabled());
    EXPECT_TRUE(screen()->recordingView()->isHidden());
    EXPECT_TRUE(resultsFor("a1").empty());
    tapDone();
    ASSERT_EQ(resultsFor("a1").size(), 1u);
    EXPECT_EQ(resultsFor("a1")[0].status, static_cast<int>(Status::IO_ERROR));
    EXPECT_EQ(text(resultsFor("a1")[0]), R"({"code":0})");
}

TEST_F(AudioRecorderScreenTest, FailedRecordingsAnswerIOError) {
    // An unsuccessful finish waits for Done.
    captureAudio("a1");
    tapRecord();
    // Set before the second tap, since that tap stops the recording and brings about the
    // unsuccessful finish.
    recorder().finishNextUnsuccessfully();
    tapRecord();
    EXPECT_TRUE(resultsFor("a1").empty());
    tapDone();
    EXPECT_EQ(resultsFor("a1").at(0).status, static_cast<int>(Status::IO_ERROR));

    // An encoding error closes at once.
    captureAudio("a2");
    tapRecord();
    recorder().reportEncodeError();
    // The encoding error is acted on once the main queue runs; no tap on Done is needed.
    queue->runUntilIdle();
    ASSERT_EQ(resultsFor("a2").size(), 1u);
    EXPECT_EQ(resultsFor("a2")[0].status, static_cast<int>(Status::IO_ERROR));
    EXPECT_EQ(text(resultsFor("a2")[0]), R"({"code":0})");
    EXPECT_EQ(log.count("error recording audio"), 1u);
    EXPECT_FALSE(screen());
    EXPECT_FALSE(plugin->inUse());
}

// Dismissing in the middle of a recording stops the recorder and answers code 3, as though nothing
// had been recorded. The second dismissal must neither stop again nor answer again.
TEST_F(AudioRecorderScreenTest, ClosingWhileRecordingStopsItAndAnswersOnce) {
    captureAudio("a1");
    tapRecord();
    // Holds the screen itself, because screen() no longer finds it after the first dismissal and
    // the test still has to call it.
    auto open = screen();
    auto& running = recorder();
    open->dismissAudioView();
    queue->runUntilIdle();
    open->dismissAudioView();
    queue->runUntilIdle();
    EXPECT_EQ(running.stops(), 1);
    EXPECT_FALSE(open->isTimerRunning());
    ASSERT_EQ(resultsFor("a1").size(), 1u);
    EXPECT_EQ(text(resultsFor("a1")[0]), R"({"code":3})");
    EXPECT_FALSE(plugin->inUse());
}

// Unloading the view releases the plugin too, without Done or a dismissal.
TEST_F(AudioRecorderScreenTest, UnloadingClearsInUse) {
    captureAudio("a1");
    screen()->viewDidUnload();
    EXPECT_FALSE(plugin->inUse());
}

// Masks are bit sets: portrait is 2 and upside down is 4. With every orientation allowed the
// screen still offers only 2 + 4 = 6, dropping landscape, and with portrait alone it offers 2. The
// navigation controller around it must report the same value.
TEST_F(AudioRecorderScreenTest, PortraitOnlyUnlessTheMainScreenAllowsUpsideDown) {
    captureAudio("a1");
    auto navigation = host->viewController()->presentedViewController();
    host->orientation->mask = Platform::UIInterfaceOrientationMaskAll;
    EXPECT_EQ(screen()->supportedInterfaceOrientations(), 6u);
    EXPECT_EQ(navigation->supportedInterfaceOrientations(), 6u);
    host->orientation->mask =
        Platform::interfaceOrientationMask(Platform::UIInterfaceOrientationPortrait);
    EXPECT_EQ(screen()->supportedInterfaceOrientations(), 2u);
    EXPECT_EQ(navigation->supportedInterfaceOrientations(), 2u);
}

TEST_F(AudioRecorderScreenTest, AccessibilityOfTheControls) {
    captureAudio("a1");
    auto label = screen()->timerLabel();
    EXPECT_EQ(label->accessibilityHint(), "recorded time in minutes and seconds");
    // Traits are bit flags, so each one is tested separately. The label must be marked as changing
    // often and must have lost the static-text trait.
    EXPECT_TRUE(label->accessibilityTraits() & Platform::UIAccessibilityTraitUpdatesFrequently);
    EXPECT_FALSE(label->accessibilityTraits() & Platform::UIAccessibilityTraitStaticText);
    EXPECT_EQ(screen()->recordButton()->accessibilityLabel(), "toggle audio recording");
    EXPECT_TRUE(screen()->recordingView()->accessibilityElementsHidden());
    ASSERT_FALSE(accessibility->posts.empty());
    EXPECT_EQ(accessibility->posts.front().notification,
              Platform::AccessibilityNotification::screenChanged);
}

TEST_F(AudioRecorderScreenTest, TextsComeFromTheCaptureBundle) {
    // The strings have to be on disk before captureAudio, because the screen picks up its texts as
    // it opens. A key the file lacks falls back to the key itself, which is why the hint below
    // stays unchanged.
    const std::string lproj = bundle.path() + "/QRLCapture.bundle/en.lproj";
    std::filesystem::create_directories(lproj);
    testing_support::writeFile(lproj + "/Localizable.strings",
                               "\"toggle audio recording\" = \"Record or stop\";\n");
    captureAudio("a1");
    EXPECT_EQ(screen()->recordButton()->accessibilityLabel(), "Record or stop");
    EXPECT_EQ(screen()->timerLabel()->accessibilityHint(), "recorded time in minutes and seconds");
}

TEST_F(AudioRecorderScreenTest, TheRecordButtonIsTappedAtItsComputedFrame) {
    captureAudio("a1");
    auto root = screen()->view();
    const auto frame = screen()->recordButton()->frame();
    // An empty frame would mean that the screen had not been laid out, and the hit test below
    // would prove nothing.
    EXPECT_GT(frame.width, 0);
    // The frame's coordinates are passed to the root view unconverted, which works only while the
    // button's parent starts at the root's origin.
    auto hit = root->hitTest({frame.x + frame.width / 2, frame.y + frame.height / 2});
    EXPECT_EQ(hit, screen()->recordButton());
}

}  // namespace
