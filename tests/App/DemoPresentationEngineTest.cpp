// A screen presented and dismissed over the running demo page, in-process: the page hears no
// document event, the application stays active and does not end, and a screenshot of the
// presented screen is kept as a test artefact.
#include <gtest/gtest.h>

#include <filesystem>

#include "App/AppDelegate.h"
#include "App/MainViewController.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ScreenDriver.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"

namespace {

// The script's last expression is its result, so getting "listening" back shows that it ran to the
// end. The events are collected on window, where a later evaluation can read them.
const char kListen[] =
    "window.__heard = [];"
    "['resign', 'pause', 'resume', 'active'].forEach(function (name) {"
    "  document.addEventListener(name, function () { window.__heard.push(name); }); });"
    "'listening'";

// Sets up the process-wide pieces itself, over the demo bundle and a real GTK host, instead of
// using a temporary bundle.
class DemoPresentationEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Platform::GtkWebEngine::initializeToolkit())
            << "the engine tests need a display";
        QRLUserAgentUtil::resetForTesting();
        // Set before the delegate exists, so the launch finds the demo's configuration and pages.
        Platform::Bundle::setMainBundle(
            std::make_shared<Platform::Bundle>(std::string(QRL_SOURCE_DIR) + "/examples/demo"));
        // The GLib queue is installed before the engine and the application are made, and it
        // carries the timed steps of the test.
        Platform::MainQueue::install(queue_);
        Platform::GtkApplicationHost::Options options;
        options.engine.answersScriptDialogs = true;
        options.engine.cacheDirectory =
            Platform::URLCache::diskDirectoryForPath(AppDelegate::kURLCacheDiskPath);
        Platform::WebEngine::install(std::make_shared<Platform::GtkWebEngine>(options.engine));
        application_ = std::make_shared<Platform::GtkApplicationHost>(options);
        Platform::Application::install(application_);
    }
    void TearDown() override {
        // The delegate is released while the application, the engine and the queue are still in
        // place; then the shared pieces are taken down, the application before the engine and the
        // engine before the queue.
        delegate_.reset();
        Platform::Application::install(nullptr);
        application_.reset();
        Platform::WebEngine::install(nullptr);
        Platform::WebEngine::setUserAgent(std::nullopt);
        Platform::MainQueue::install(nullptr);
        Platform::URLCache::setSharedURLCache(nullptr);
        // Replaces the demo bundle with one of an empty path, so later tests do not see the demo
        // as the main bundle.
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(""));
        QRLUserAgentUtil::resetForTesting();
    }

    Platform::Testing::TemporarySandbox sandbox_;
    std::shared_ptr<Platform::GlibMainQueue> queue_ = std::make_shared<Platform::GlibMainQueue>();
    std::shared_ptr<Platform::GtkApplicationHost> application_;
    std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(DemoPresentationEngineTest, PresentingOverTheDemoPageSendsNoDocumentEventAndEndsNothing) {
    Platform::Testing::LogCapture log;
    delegate_ = std::make_shared<AppDelegate>();
    std::vector<Platform::ApplicationEvent> events;
    // Records every application event from before the launch. The presentation steps compare the
    // length of this list.
    application_->addObserver([&](Platform::ApplicationEvent event) { events.push_back(event); });

    // Gathered by the steps while the loop runs and checked after it ends, so a failed expectation
    // does not interrupt the run. The defaults describe steps that never happened; "<not read>"
    // differs from the empty string that means the page heard nothing.
    struct Seen {
        bool loaded = false, presented = false, dismissed = false;
        bool activeBefore = false, activeAfter = false;
        std::string listening, heard = "<not read>";
        std::optional<std::string> screenshot;
        std::optional<std::string> titleShown;
        bool coveredWhileShown = false, goneAfter = false;
        std::size_t eventsBefore = 0, eventsAfter = 0;
        std::size_t pageLinesBefore = 0, pageLinesAfter = 0;  // the demo's own event lines
    } seen;
    // Held outside the steps because one step presents it and a later one dismisses it.
    std::shared_ptr<Platform::NavigationController> navigation;
    auto& queue = Platform::MainQueue::shared();
    // Looked up at each call, because the controller's web view is available only after the
    // launch.
    auto webView = [&] { return delegate_->viewController()->webView(); };
    // Made anew for each use, so it looks at the presenter's current content. A presenter that is
    // missing or of another type gives a null widget.
    auto driver = [] {
        auto presenter =
            std::dynamic_pointer_cast<Platform::GtkPresenter>(Platform::Presenter::shared());
        return Platform::Testing::ScreenDriver(presenter ? presenter->contentWidget() : nullptr);
    };

    // Each step on a turn of its own, so the page, the presenter and the window run between.
    auto dismissStep = [&] {
        // The picture is taken before the dismissal, while the screen still covers the page.
        seen.screenshot = driver().saveScreenshot(std::string(QRL_BINARY_DIR) + "/test-artifacts",
                                                  "demo-presented-screen.png");
        seen.titleShown = driver().textOf("navigationTitle");
        seen.coveredWhileShown = driver().isShown("presentedScreen");
        // The completion waits another half second before measuring, which gives late events time
        // to arrive. Otherwise an event sent just after the dismissal would be missed.
        seen.dismissed = navigation->dismissViewControllerAnimated(true, [&] {
            queue.after(0.5, [&] {
                seen.goneAfter = !driver().find("presentedScreen");
                seen.heard =
                    webView()->stringByEvaluatingJavaScriptFromString("window.__heard.join(',')");
                seen.activeAfter =
                    application_->applicationState() == Platform::ApplicationState::active;
                // Both counts are taken before terminate, since ending the application adds events
                // of its own.
                seen.eventsAfter = events.size();
                seen.pageLinesAfter = log.countContaining("document event: ");
                application_->terminate();
            });
        });
    };
    auto presentStep = [&] {
        // Listening starts only now, so the events of the launch are not in the page's list.
        seen.listening = webView()->stringByEvaluatingJavaScriptFromString(kListen);
        seen.activeBefore = application_->applicationState() == Platform::ApplicationState::active;
        // The baselines taken here let the later checks look only at what the presentation adds.
        seen.eventsBefore = events.size();
        seen.pageLinesBefore = log.countContaining("document event: ");
        auto screen = std::make_shared<Platform::ViewController>();
        screen->setTitle("Presented over the demo");
        screen->navigationItem().setRightBarButtonItem(std::make_shared<Platform::BarButtonItem>(
            Platform::BarButtonItem::SystemItem::done, nullptr));
        navigation = Platform::NavigationController::withRootViewController(screen);
        const auto host = Platform::Presenter::shared();
        // A failed assertion here leaves only this step and not the test. The later steps are then
        // never scheduled, and the 60 second timer ends the run.
        ASSERT_TRUE(host);
        ASSERT_EQ(host->rootViewController()->presentViewController(navigation, true,
                                                                    [&] {
                                                                        seen.presented = true;
                                                                        // The dismissal is scheduled from the completion of
                                                                        // the presentation, so it cannot overtake it.
                                                                        queue.after(0.5,
                                                                                    dismissStep);
                                                                    }),
                  Platform::PresentationError::none);
    };
    auto observer = std::make_shared<int>();
    Platform::NotificationCenter::defaultCenter().addObserver(
        observer, QRLPageDidLoadNotification, nullptr, [&](const Platform::Notification&) {
            // Only the first load starts the sequence; a further load would otherwise present a
            // second screen.
            if (seen.loaded) return;
            seen.loaded = true;
            queue.after(0.5, presentStep);
        });
    // A run that goes wrong must still end.
    queue.after(60, [&] { application_->terminate(); });

    // The steps all run inside this call, which returns once terminate has been called.
    EXPECT_EQ(application_->run(delegate_), 0);

    // Without a loaded page no step has run, and the checks below would only repeat that failure.
    ASSERT_TRUE(seen.loaded);
    EXPECT_EQ(seen.listening, "listening");
    // Stops here if the screen was never presented, since the values below would still be
    // defaults.
    ASSERT_TRUE(seen.presented);
    EXPECT_TRUE(seen.coveredWhileShown);
    EXPECT_EQ(seen.titleShown, "Presented over the demo");
    ASSERT_TRUE(seen.screenshot);
    EXPECT_TRUE(std::filesystem::exists(*seen.screenshot));
    EXPECT_TRUE(seen.dismissed);
    EXPECT_TRUE(seen.goneAfter);
    // The page heard nothing while the screen came and went, and the application neither
    // resigned nor ended until it was asked to.
    EXPECT_EQ(seen.heard, "");
    EXPECT_EQ(seen.eventsAfter, seen.eventsBefore);
    // Compared with the state before and not with a fixed value, so the test also holds when the
    // window did not have the focus at the start.
    EXPECT_EQ(seen.activeAfter, seen.activeBefore);
    // Counts only the events recorded before the test called terminate, so the requested end is
    // not mistaken for an early one.
    EXPECT_EQ(std::count(events.begin(), events.begin() + seen.eventsAfter,
                         Platform::ApplicationEvent::willTerminate),
              0);
    EXPECT_EQ(seen.pageLinesAfter, seen.pageLinesBefore);
    // At least one line must exist beforehand; without it, equal counts could simply mean that the
    // log catches none of the page's lines.
    EXPECT_GE(seen.pageLinesBefore, 1u) << "the demo logs its events (deviceready at least)";
    // The end the test asked for is heard as usual, so the listeners above could hear.
    EXPECT_EQ(log.countContaining("document event: pause"), 1u);
}

}  // namespace
