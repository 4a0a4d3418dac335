// captureAudio with the real engine and the GTK recorder screen: the page's own bridge opens the
// screen, a live test tone stands for the microphone, and the test clicks where the layout put
// the record button, as a person would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sndfile.h>

#include "Platform/Gtk/GstAudioRecording.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWebView.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/RecordingApplication.h"
#include "Platform/Testing/ScreenDriver.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/NavigationController.h"
#include "Plugins/media-capture/QRLAudioRecorderViewController.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/TestBundle.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"

namespace {

// Each callback appends [tag, 'ok' or 'error', message] to __log, in order of arrival. The tests
// poll the length of this list and pick entries by index, so a missing message is stored as null
// to keep all three places filled.
const char kMainScript[] =
    "window.__log = [];"
    "function capture(tag, action, args) {"
    "  quorvel.exec(function (m) { __log.push([tag, 'ok', m === undefined ? null : m]); },"
    "               function (m) { __log.push([tag, 'error', m === undefined ? null : m]); },"
    "               'Capture', action, args || []);"
    "}";

constexpr char kFeatures[] =
    "<feature name='Capture'><param name='ios-package' value='QRLCapture'/></feature>"
    "<feature name='File'><param name='ios-package' value='QRLFile'/></feature>";

// Joins the real web view, window and recorder screen, replacing just the application object and
// the sound source. SetUp prepares the bundle and window, and each test then calls start() to load
// the page, since the controller is not made before that.
class CaptureEngineTest : public engine_testing::GtkEngineTest {
  protected:
    void SetUp() override {
        GtkEngineTest::SetUp();
        // A failed ASSERT in SetUp keeps the test body from running, so no test tries to record
        // without GStreamer.
        ASSERT_TRUE(Platform::GstAudioRecording::initialize());
        bundle_.addBridgeScript();
        bundle_.writePage("index.html", testing_support::bridgePage(kMainScript));
        window_ = std::dynamic_pointer_cast<Platform::GtkWindowHost>(
            environment_->runtime().application().makeWindow());
        // Held in an optional so that it can be installed here and removed at a chosen point in
        // TearDown, not merely when the fixture is destroyed.
        applicationSlot_.emplace(Platform::Application::slot(), application_);
    }
    // The order matters: pending work gets a moment to finish, then the controller goes before the
    // window that shows its web view, and the base class comes last. Left to the destructors,
    // these objects would outlive the base TearDown.
    void TearDown() override {
        spinFor(0.2);
        controller_.reset();
        applicationSlot_.reset();
        window_.reset();
        GtkEngineTest::TearDown();
    }

    void start() {
        bundle_.writeConfig(std::string(kFeatures) + "<access origin='*'/>");
        controller_ = QRLViewController::create<>();
        controller_->loadViewIfNeeded();
        // The window comes from a cast in SetUp that gives null for another window type; this
        // check stops before it is used.
        ASSERT_TRUE(window_);
        window_->setDefaultSize(480, 640);
        window_->setContentWebView(controller_->webView());
        window_->makeKeyAndVisible();
        // Both conditions are needed: the function shows that the page's own script has run, and
        // readyState that the document has finished loading.
        ASSERT_TRUE(spinUntil([&] {
            return js("typeof capture") == "function" && js("document.readyState") == "complete";
        }));
    }
    std::string js(const std::string& script) {
        return controller_->webView()->stringByEvaluatingJavaScriptFromString(script);
    }
    // Parses a fresh copy of the whole log on every call, so a value taken earlier does not grow
    // when new answers arrive.
    QRLValue answers() { return QRLValue::parse(js("JSON.stringify(__log)")); }
    // Null while there is no shared presenter or it is of another type, which is why the tests
    // wait for presenter() before they ask for screen().
    std::shared_ptr<Platform::GtkPresenter> presenter() const {
        return std::dynamic_pointer_cast<Platform::GtkPresenter>(Platform::Presenter::shared());
    }
    /// The window's focus widget, or null.
    GtkWidget* focus() const {
        return gtk_window_get_focus(GTK_WINDOW(static_cast<GtkWidget*>(window_->widget())));
    }
    /// Whether the focus is `widget` or inside it.
    bool focusIsIn(void* widget) const {
        GtkWidget* focused = focus();
        auto* inside = static_cast<GtkWidget*>(widget);
        // GTK may give the focus to a child of the widget in question, so descendants count too. A
        // null focus or a null widget gives false.
        return focused && inside && (focused == inside || gtk_widget_is_ancestor(focused, inside));
    }
    GtkWidget* webViewWidget() const {
        auto view = std::dynamic_pointer_cast<Platform::GtkWebView>(controller_->webView());
        return view ? static_cast<GtkWidget*>(view->widget()) : nullptr;
    }
    // Gives null until a navigation controller with the recorder on top is presented, so it can
    // serve as a polling condition. It uses presenter() without a check, so that must be known to
    // exist first.
    std::shared_ptr<QRLAudioRecorderViewController> screen() const {
        auto navigation = std::dynamic_pointer_cast<Platform::NavigationController>(
            presenter()->rootViewController()->presentedViewController());
        return navigation ? std::dynamic_pointer_cast<QRLAudioRecorderViewController>(
                                navigation->topViewController())
                          : nullptr;
    }

    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::shared_ptr<Platform::GtkWindowHost> window_;
    std::shared_ptr<Platform::Testing::RecordingApplication> application_ =
        std::make_shared<Platform::Testing::RecordingApplication>();
    std::optional<Platform::ScopedService<Platform::Application>> applicationSlot_;
    // The live test source produces sound at the pace of the clock, as a microphone does, so one
    // second on the timer takes one real second.
    Platform::ScopedService<Platform::AudioRecording> recording_{
        Platform::AudioRecording::slot(),
        std::make_shared<Platform::GstAudioRecording>(std::string("audiotestsrc is-live=true"))};
    std::shared_ptr<QRLViewController> controller_;
};

TEST_F(CaptureEngineTest, RecordsWithTheScreenAndAnswersTheWav) {
    start();
    js("capture('audio', 'captureAudio', [{}]); 0");
    ASSERT_TRUE(spinUntil([&] { return presenter() && screen(); }));
    // The driver is built from the presenter's content widget, so it can be made only after the
    // wait above has succeeded.
    Platform::Testing::ScreenDriver driver(presenter()->contentWidget());
    ASSERT_TRUE(driver.waitUntil([&] { return driver.isShown("recordButton"); }));
    driver.waitForIdle(0.3);

    // Accessibility as the screen reader sees it.
    auto* button = static_cast<GtkWidget*>(driver.find("recordButton"));
    auto* label = static_cast<GtkWidget*>(driver.find("timerLabel"));
    ASSERT_TRUE(button && label);
    // The GTK check returns null when the property matches, and otherwise a newly allocated
    // description of the difference. The caller must free it; g_free accepts null, so one call
    // covers both outcomes.
    char* problem = gtk_test_accessible_check_property(
        GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, "toggle audio recording");
    EXPECT_EQ(problem, nullptr) << problem;
    g_free(problem);
    problem = gtk_test_accessible_check_property(GTK_ACCESSIBLE(label),
                                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                                 "recorded time in minutes and seconds");
    EXPECT_EQ(problem, nullptr) << problem;
    g_free(problem);
    EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_ROLE_TIMER));
    // The new screen takes the focus from the page, so the keyboard and the reader are in it.
    EXPECT_TRUE(focusIsIn(button) || focusIsIn(driver.find("navigationRightButton")))
        << (focus() ? gtk_widget_get_name(focus()) : "no focus");

    // Click the middle of the frame the layout computed for the button.
    const auto model = screen()->recordButton();
    // Half the width and half the height are a point in the button's own space; the conversion
    // then takes account of where the button and its parents lie.
    const auto centre =
        model->convertPointToView({model->frame().width / 2, model->frame().height / 2}, nullptr);
    ASSERT_TRUE(driver.clickAt(centre.x, centre.y));
    // Waiting for 0:01 ensures that a full second has been recorded before the stop, which the
    // length check at the end relies on.
    ASSERT_TRUE(driver.waitUntil([&] { return driver.textOf("timerLabel") == "0:01"; }, 10));
    // Done stays disabled during recording, so the screen cannot be finished with a file that is
    // still being written.
    EXPECT_FALSE(screen()->doneButton()->isEnabled());
    const auto picture = driver.saveScreenshot(std::string(QRL_BINARY_DIR) + "/test-artifacts",
                                               "audio-recorder.png");
    EXPECT_TRUE(picture);

    // The same button toggles, so a second click at the same point stops the recording.
    ASSERT_TRUE(driver.clickAt(centre.x, centre.y));  // stop
    ASSERT_TRUE(driver.waitUntil([&] { return screen()->doneButton()->isEnabled(); }, 10));
    driver.waitForIdle(0.2);
    ASSERT_TRUE(driver.click("navigationRightButton"));
    ASSERT_TRUE(spinUntil([&] { return answers().size() == 1; }, 10));
    const QRLValue answer = answers()[0];
    ASSERT_EQ(answer[1], "ok") << answer.dump();
    // Index 2 is the message, itself a list of records, and index 0 takes the first of them.
    const QRLValue record = answer[2][0];
    EXPECT_EQ(record["type"], "audio/wav");
    EXPECT_EQ(record["name"], "audio_001.wav");
    EXPECT_EQ(record["localURL"], "qrlfile://localhost/temporary/audio_001.wav");
    // Zeroed because libsndfile expects the format field to be 0 when a file is opened for
    // reading; sf_open then fills in the rest.
    SF_INFO info{};
    SNDFILE* file = sf_open(record["fullPath"].get<std::string>().c_str(), SFM_READ, &info);
    ASSERT_TRUE(file);
    sf_close(file);
    // Frames divided by frames per second gives seconds. The cast avoids integer division, which
    // would turn 66150 / 44100 into 1 instead of 1.5.
    EXPECT_GE(static_cast<double>(info.frames) / info.samplerate, 1.0);
    EXPECT_FALSE(driver.find("recordButton"));
    // Closed: the focus goes back to the page.
    EXPECT_TRUE(spinUntil([&] { return focusIsIn(webViewWidget()); }, 5))
        << (focus() ? gtk_widget_get_name(focus()) : "no focus");
}

TEST_F(CaptureEngineTest, ATimedRecordingEndsByItselfAndItsFormatDataAgrees) {
    start();
    js("capture('audio', 'captureAudio', [{duration: 1}]); 0");
    ASSERT_TRUE(spinUntil([&] { return presenter() && screen(); }));
    Platform::Testing::ScreenDriver driver(presenter()->contentWidget());
    ASSERT_TRUE(driver.waitUntil([&] { return driver.isShown("recordButton"); }));
    driver.waitForIdle(0.3);
    // The only click on the record button in this test: the stop must come from the duration of 1
    // given above.
    ASSERT_TRUE(driver.click("recordButton"));
    ASSERT_TRUE(driver.waitUntil([&] { return screen()->doneButton()->isEnabled(); }, 10));
    EXPECT_FALSE(screen()->avRecorder()->isRecording());

    // GTK before 4.14 cannot speak: the announcement becomes the time label's description.
    ASSERT_TRUE(driver.waitUntil(
        [&] { return screen()->timerLabel()->accessibilityHint() == "timed recording complete"; },
        5));
    driver.waitForIdle(0.2);
    // The wait above looked at the model's hint; this confirms that the same text has reached the
    // GTK widget a screen reader uses.
    char* problem = gtk_test_accessible_check_property(GTK_ACCESSIBLE(driver.find("timerLabel")),
                                                       GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                                       "timed recording complete");
    EXPECT_EQ(problem, nullptr) << problem;
    g_free(problem);

    ASSERT_TRUE(driver.click("navigationRightButton"));
    ASSERT_TRUE(spinUntil([&] { return answers().size() == 1; }, 10));
    const QRLValue record = answers()[0][2][0];
    ASSERT_EQ(answers()[0][1], "ok");
    // dump() gives the path as a quoted and escaped JSON string, which can be put into the script
    // as a literal.
    js("capture('format', 'getFormatData', [" + record["fullPath"].dump() + ", null]); 0");
    ASSERT_TRUE(spinUntil([&] { return answers().size() == 2; }, 10));
    // The log still holds the recording's answer at index 0, so the format data is the second
    // entry.
    const QRLValue format = answers()[1];
    ASSERT_EQ(format[1], "ok") << format.dump();
    // 1024 / 44100 is about 0.023, so durations from roughly 0.977 to 1.023 seconds are accepted.
    EXPECT_NEAR(format[2]["duration"].get<double>(), 1.0, 1024.0 / 44100);
    EXPECT_EQ(format[2]["bitrate"], 0);
}

}  // namespace
