/*
 * Sets up a capture plugin whose surroundings a test can control, and offers helpers that act as
 * the page and the user. A capture or tap helper makes its call and then drains the main queue, so
 * a test sees the settled state when it returns. The recorder screen is found by walking from the
 * plugin host's presented controller, and results are picked from the shared command delegate by
 * callback id. The service doubles are put into process-wide slots before the plugin is built.
 */
#pragma once
// The capture plugin over doubles: a manual main queue, a scripted recorder and audio session, a
// recording presenter behind the plugin host, the real file plugin as the "File" service, and a
// poster that keeps what the screens tell assistive technology.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/LocalizedStrings.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/ScriptedAudioRecording.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Accessibility.h"
#include "Platform/UI/NavigationController.h"
#include "Plugins/media-capture/QRLAudioRecorderViewController.h"
#include "Plugins/media-capture/QRLCapture.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "support/PluginHarness.h"
#include "support/TestPluginHost.h"

namespace capture_test {

struct Post {
    Platform::AccessibilityNotification notification;
    std::string announcement;
};

class RecordingAccessibilityPoster : public Platform::AccessibilityPoster {
  public:
    void post(Platform::AccessibilityNotification notification,
              const std::shared_ptr<Platform::View>&, const std::string& announcement) override {
        // The view is dropped; the kind of notification and its text are kept in the order posted.
        posts.push_back({notification, announcement});
    }
    // Counts exact matches of the text among announcements. The same text sent with another kind
    // of notification is not counted.
    std::size_t announcements(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& p : posts)
            if (p.notification == Platform::AccessibilityNotification::announcement &&
                p.announcement == text)
                ++n;
        return n;
    }
    std::vector<Post> posts;
};

class CaptureFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(bundle.path() + "/www");
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
        // Strings cached from an earlier test's bundle would otherwise outlast the change of main
        // bundle.
        Platform::LocalizedStrings::clearCache();
        plugin->setViewController(host);
        filePlugin = std::make_shared<QRLFile>();
        // This harness shares the capture harness's delegate, so the results of both plugins land
        // in one list.
        fileHarness.emplace(filePlugin, "File", harness.sharedDelegate());
    }
    void TearDown() override {
        // Queued work runs here while the members it may use are still alive; they are destroyed
        // after TearDown returns.
        queue->runUntilIdle();
        Platform::Bundle::setMainBundle(nullptr);
    }

    /// The file plugin answers the "File" service.
    void withFilePlugin() { harness.delegate().registerPlugin("File", filePlugin); }

    std::string tmp() { return sandbox.sandbox().temporaryDirectory(); }

    /// captureAudio with `options` under `callbackId`, then the turns it queues.
    void captureAudio(const std::string& callbackId, QRLValue options = QRLValue::object()) {
        harness.start("captureAudio", callbackId, QRLValue::array({std::move(options)}));
        queue->runUntilIdle();
    }

    /// The recorder screen on top of the presenter, or null.
    std::shared_ptr<QRLAudioRecorderViewController> screen() const {
        auto top = host->viewController()->presentedViewController();
        // With nothing presented, or with something other than a navigation controller, the cast
        // yields null and so does the method. The second cast does the same for a different top
        // screen.
        auto navigation = std::dynamic_pointer_cast<Platform::NavigationController>(top);
        if (!navigation) return nullptr;
        return std::dynamic_pointer_cast<QRLAudioRecorderViewController>(
            navigation->topViewController());
    }
    Platform::Testing::ScriptedAudioRecorder& recorder() const {
        // Dereferences the last recorder, so a test may call this only after a recorder has been
        // made.
        return *recording->lastRecorder();
    }

    void tapRecord() {
        ASSERT_TRUE(screen());
        ASSERT_TRUE(screen()->recordButton()->tap());
        queue->runUntilIdle();
    }
    void tapDone() {
        ASSERT_TRUE(screen());
        auto done = screen()->doneButton();
        ASSERT_TRUE(done->isEnabled());
        // The action is invoked directly and not through a tap, so the enabled check before it is
        // what catches a disabled button.
        done->action()();
        queue->runUntilIdle();
    }
    /// Moves the clock on by half-second turns.
    void advance(double seconds) {
        // Whole turns are used, so advance(1.5) makes three and advance(1.2) also makes three,
        // moving 1.5 seconds. The small tolerance stops rounding in the sum from adding a turn.
        for (double t = 0; t < seconds - 1e-9; t += 0.5) {
            queue->advance(0.5);
            queue->runUntilIdle();
        }
    }

    std::vector<testing_support::RecordedResult> resultsFor(const std::string& id) const {
        std::vector<testing_support::RecordedResult> found;
        for (const auto& r : harness.delegate().results())
            if (r.callbackId == id) found.push_back(r);
        return found;
    }
    static std::string text(const testing_support::RecordedResult& r) {
        // A result without a message reads as none, which keeps it distinct from a JSON null,
        // printed as null.
        return r.message ? r.message->dump() : "none";
    }

    // Members are built in this order and destroyed in reverse. The queue, sandbox and services
    // must stay above the plugin and harness, so that they exist before them and outlast them.
    Platform::Testing::ScopedManualMainQueue queue;
    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundle;
    Platform::Testing::LogCapture log;
    std::shared_ptr<Platform::Testing::ScriptedAudioRecording> recording =
        std::make_shared<Platform::Testing::ScriptedAudioRecording>();
    Platform::ScopedService<Platform::AudioRecording> recordingSlot{
        Platform::AudioRecording::slot(), recording};
    std::shared_ptr<Platform::Testing::ScriptedAudioSession> session =
        std::make_shared<Platform::Testing::ScriptedAudioSession>();
    Platform::ScopedService<Platform::AudioSession> sessionSlot{Platform::AudioSession::slot(),
                                                                session};
    std::shared_ptr<RecordingAccessibilityPoster> accessibility =
        std::make_shared<RecordingAccessibilityPoster>();
    Platform::ScopedService<Platform::AccessibilityPoster> accessibilitySlot{
        Platform::AccessibilityPoster::slot(), accessibility};
    std::shared_ptr<testing_support::TestPluginHost> host =
        std::make_shared<testing_support::TestPluginHost>();
    std::shared_ptr<QRLCapture> plugin = std::make_shared<QRLCapture>();
    testing_support::PluginHarness harness{plugin, "Capture"};
    std::shared_ptr<QRLFile> filePlugin;
    std::optional<testing_support::PluginHarness> fileHarness;
};

}  // namespace capture_test
