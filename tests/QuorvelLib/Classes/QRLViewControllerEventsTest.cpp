// The controller and the application's life: document events, orientation questions, opened
// URLs, the temporary-folder clean-up and the bundle helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Foundation/ApplicationNotifications.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/JscWebView.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/RecordingWebView.h"
#include "support/TestBundle.h"

namespace fs = std::filesystem;

namespace {

using Platform::Testing::LogCapture;
using testing_support::RecordingWebView;

// The main queue is run by hand here, so a test can tell what happens within a call from what is
// left for a later turn. The queue, sandbox and bundle are declared before the controller and
// therefore outlive it.
class ControllerEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QRLUserAgentUtil::resetForTesting();
        bundle_.writePage("index.html", "<p>start</p>");
        bundle_.writeConfig("");
    }
    void TearDown() override {
        // The controller goes before the user-agent state it works with is reset.
        controller_.reset();
        QRLUserAgentUtil::resetForTesting();
    }

    // The user agent and the web view are set before the view loads, because loading already uses
    // them. A second call replaces the fixture's controller with a new one.
    std::shared_ptr<QRLViewController> makeController(std::shared_ptr<Platform::WebView> webView) {
        controller_ = QRLViewController::create<>();
        controller_->setBaseUserAgent("TestAgent/1.0");
        controller_->setWebView(std::move(webView));
        controller_->loadViewIfNeeded();
        return controller_;
    }

    static void post(const char* name) { Platform::NotificationCenter::defaultCenter().post(name); }

    Platform::Testing::ScopedManualMainQueue queue_;
    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    std::shared_ptr<QRLViewController> controller_;
};

// For text that parses only: the result is dereferenced without a check.
Platform::URL url(const std::string& text) {
    return *Platform::URL::URLWithString(text);
}

TEST_F(ControllerEventsTest, DocumentEventsReachThePageInOrderResignAndPauseBeforeTheCallReturns) {
    auto page = std::make_shared<Platform::Testing::JscWebView>();
    page->evaluate(
        "window.heard = [];"
        "['resign', 'pause', 'resume', 'active'].forEach(function (name) {"
        "  document.addEventListener(name, function () { heard.push(name); }); });");
    makeController(page);
    // Runs the start-up work, so that from here the queue holds only what the notifications add.
    queue_->runUntilIdle();

    post(Platform::UIApplicationWillResignActiveNotification);
    // The queue has not been run since the post, so the event must have gone straight to the page.
    EXPECT_EQ(page->evaluateJSON("heard"), R"(["resign"])");
    post(Platform::UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(page->evaluateJSON("heard"), R"(["resign","pause"])");
    post(Platform::UIApplicationWillEnterForegroundNotification);
    post(Platform::UIApplicationDidBecomeActiveNotification);
    EXPECT_EQ(page->evaluateJSON("heard"), R"(["resign","pause"])");  // queued for a later turn
    queue_->runUntilIdle();
    EXPECT_EQ(page->evaluateJSON("heard"), R"(["resign","pause","resume","active"])");
}

TEST_F(ControllerEventsTest, DeclaredOrientationsAndThePagesVeto) {
    using C = QRLViewController;
    EXPECT_EQ(C::parseInterfaceOrientations(std::nullopt), std::vector<long>{1});
    // An unknown name and a number are both dropped; with nothing left, the answer is portrait, 1,
    // as for a missing declaration.
    EXPECT_EQ(C::parseInterfaceOrientations(QRLValue::array({"UIInterfaceOrientationSideways", 3})),
              std::vector<long>{1});
    // Valid names keep their declared order, and the unknown one between them is skipped:
    // landscape left 4, then upside down 2.
    EXPECT_EQ(C::parseInterfaceOrientations(
                  QRLValue::array({"UIInterfaceOrientationLandscapeLeft", "Bogus",
                                   "UIInterfaceOrientationPortraitUpsideDown"})),
              (std::vector<long>{4, 2}));
    // Number 7 is no known orientation and falls back to 0 degrees, the value for portrait.
    EXPECT_EQ((std::vector<long>{
                  C::mapIosOrientationToJsOrientation(1), C::mapIosOrientationToJsOrientation(2),
                  C::mapIosOrientationToJsOrientation(3), C::mapIosOrientationToJsOrientation(4),
                  C::mapIosOrientationToJsOrientation(7)}),
              (std::vector<long>{0, 180, 90, -90, 0}));

    // Without a declaration: portrait only, unless the page says otherwise.
    auto webView = std::make_shared<RecordingWebView>();
    auto controller = makeController(webView);
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 2u);
    EXPECT_TRUE(controller->shouldAutorotate());
    // Only the exact script for 180 degrees is answered. An empty answer stands for a page without
    // an opinion, which leaves the decision to the declaration.
    webView->responder = [](const std::string& script) {
        return script ==
                       "window.shouldRotateToOrientation && window.shouldRotateToOrientation(180);"
                   ? "true"
                   : "";
    };
    // The page's "true" adds upside down, bit 4, although only portrait is in force by default.
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 2u | 4u);

    // All four declared; the page refuses landscape left (-90).
    bundle_.writeInfoPlist(
        {{"UISupportedInterfaceOrientations",
          QRLValue::array(
              {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
               "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"})}});
    webView = std::make_shared<RecordingWebView>();
    // The earlier controller was made before this declaration was written, so a new one is needed
    // to take it in.
    controller = makeController(webView);
    // 30 is 2 + 4 + 8 + 16, all four orientations, since the page has no opinion yet.
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 30u);
    webView->responder = [](const std::string& script) {
        return script.find("(-90)") != std::string::npos ? "false" : "";
    };
    // Orientation 4 is put to the page as -90, and its "false" outweighs the declaration.
    EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(4));
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 2u | 4u | 8u);
}

TEST_F(ControllerEventsTest, OpenedURLWaitsForThePageAndReachesItExactly) {
    auto page =
        std::make_shared<Platform::Testing::JscWebView>(Platform::Testing::JscWebView::Options{
            "file:///app/www/index.html", "agent (1)", "loading", true});
    page->evaluate("window.opened = []; window.handleOpenURL = function (u) { opened.push(u); };");
    auto controller = makeController(page);

    // Still loading: kept, and a newer URL replaces it.
    controller->processOpenUrl(url("quorvel-demo://first"));
    const std::string tricky = "quorvel-demo://open?q=');window.hacked=1;('&x=%22";
    // There is room for one waiting URL, so this one takes the place of the first.
    controller->processOpenUrl(url(tricky));
    EXPECT_EQ(page->evaluateJSON("opened"), "[]");
    ASSERT_TRUE(controller->openURL());

    // Posted twice on purpose: the first delivers the URL and clears it, and the second must not
    // deliver it again. The sender is an unrelated object, so a page load from elsewhere also
    // triggers delivery.
    Platform::NotificationCenter::defaultCenter().post(QRLPageDidLoadNotification,
                                                       std::make_shared<int>());
    Platform::NotificationCenter::defaultCenter().post(QRLPageDidLoadNotification,
                                                       std::make_shared<int>());
    // One entry shows both that the replaced URL was dropped and that the second notification
    // added nothing.
    EXPECT_EQ(page->evaluateJSON("opened"), "[\"" + tricky + "\"]");
    EXPECT_EQ(page->evaluate("typeof window.hacked"), "undefined");
    EXPECT_FALSE(controller->openURL());

    // Once the page is loaded the URL goes at once.
    page->evaluate("document.readyState = 'complete'");
    controller->processOpenUrl(url("quorvel-demo://later"));
    // No notification and no turn of the queue was needed: the page's ready state alone decided
    // it.
    EXPECT_EQ(page->evaluate("opened[1]"), "quorvel-demo://later");
}

TEST_F(ControllerEventsTest, AlertTextReachesThePageExactly) {
    auto page = std::make_shared<Platform::Testing::JscWebView>();
    page->evaluate("window.alerts = []; window.alert = function (t) { alerts.push(t); };");
    auto controller = makeController(page);
    // Besides quotes and a backslash there is a line break, which a plain JavaScript string
    // literal may not contain.
    const std::string text = "It's \"done\"\\'); window.hacked = 1; ('\nline two";
    controller->javascriptAlert(text);
    // The alert is queued, so nothing has reached the page before this.
    queue_->runUntilIdle();
    EXPECT_EQ(page->evaluate("alerts.length"), "1");
    EXPECT_EQ(page->evaluate("alerts[0]"), text);
    EXPECT_EQ(page->evaluate("typeof window.hacked"), "undefined");
}

TEST_F(ControllerEventsTest, TerminationEmptiesTheTemporaryFolderOnly) {
    makeController(std::make_shared<RecordingWebView>());
    const fs::path tmp = sandbox_.sandbox().temporaryDirectory();
    fs::create_directories(tmp / "nested" / "deeper");
    std::ofstream(tmp / "qrl_photo_001.jpg") << "jpeg";
    std::ofstream(tmp / "nested" / "deeper" / "audio_001.wav") << "wav";
    // A clean-up that followed the link would delete kept.txt in the documents folder.
    fs::create_symlink(sandbox_.sandbox().documentsDirectory(), tmp / "link-to-documents");
    const fs::path kept = fs::path(sandbox_.sandbox().documentsDirectory()) / "kept.txt";
    std::ofstream(kept) << "kept";

    LogCapture log;
    post(Platform::UIApplicationWillTerminateNotification);
    EXPECT_TRUE(fs::is_directory(tmp));
    // The nested folders and the link are gone, while the folder itself stays for later use.
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::exists(kept));  // the link was removed, not what it points to
    EXPECT_EQ(log.countContaining("Failed to delete"), 0u);
}

TEST_F(ControllerEventsTest, StartUpLinesAndBundleHelpers) {
    // Written before the controller is made, because the start-up line reports the setting:
    // exiting on suspend gives "App: NO".
    bundle_.writeInfoPlist(
        {{"UIApplicationExitsOnSuspend", true},
         {"CFBundleURLTypes",
          QRLValue::array({QRLValue::object(
              {{"CFBundleURLSchemes", QRLValue::array({"quorvel-demo", "second"})}})})}});
    bundle_.writeFile("Extra.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>answer</key><integer>42</integer></dict></plist>)");
    LogCapture log;
    auto controller = makeController(std::make_shared<RecordingWebView>());
    EXPECT_EQ(log.count("Multi-tasking -> Device: YES, App: NO"), 1u);
    // Two schemes are declared, and the first one is the answer.
    EXPECT_EQ(controller->appURLScheme(), "quorvel-demo");
    // The name is given without its .plist ending; a file that does not exist gives no value, as
    // the next check shows.
    EXPECT_EQ(QRLViewController::getBundlePlist("Extra"), QRLValue({{"answer", 42}}));
    EXPECT_FALSE(QRLViewController::getBundlePlist("Missing"));
    EXPECT_EQ(QRLViewController::applicationDocumentsDirectory(),
              sandbox_.sandbox().documentsDirectory());

    bundle_.writeInfoPlist({{"CFBundleURLTypes", "not a list"}});
    // A value of the wrong type counts as no scheme. The controller was made before this
    // Info.plist was written, so the answer is not one remembered from the earlier call.
    EXPECT_FALSE(controller->appURLScheme());
}

}  // namespace
