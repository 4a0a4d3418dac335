// The controller with the real WebKitGTK web view and the real bridge script: start and error
// pages, bridge signals, page events, the user-agent lock, document events and orientation.
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Foundation/ApplicationNotifications.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/BridgeTestHost.h"
#include "support/TestBundle.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"
#include "tests/QuorvelLib/Classes/ControllerEngineFixture.h"

namespace {

using namespace engine_testing;
using Platform::Testing::LogCapture;
using testing_support::bridgePage;
using testing_support::EchoPlugin;

// --- Start page and error page ----------------------------------------------------------------
TEST_F(ControllerEngineTest, StartPageWithFramesIsOnePageStartedAndFinishedOnce) {
    // Both frames show this page. Their loads are navigations too, but must not add a reset or a
    // finished load to those of the main page.
    bundle_.writePage("frame.html", "<p>frame</p>");
    bundle_.writePage(
        "index.html",
        bridgePage("", "<iframe src='frame.html'></iframe><iframe src='frame.html'></iframe>"));
    LogCapture log;
    auto controller = start("");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    // The main load is already counted; the extra time lets a late second event from a frame show
    // up before the counts are checked.
    spinFor(0.3);
    EXPECT_EQ(eventsOf(*controller), (std::vector<std::string>{"reset", "loaded"}));
    EXPECT_EQ(log.count("Resetting plugins due to page load."), 1u);
    EXPECT_EQ(log.count("Finished load of: " + fileURL("index.html")), 1u);
    EXPECT_EQ(js(*controller, "document.querySelectorAll('iframe').length"), "2");
    // A token of 0 means the controller holds no lock: it was given back once the page had loaded.
    EXPECT_EQ(controller->userAgentLockToken(), 0);
    // The page sees this controller's user agent, which ends with its number.
    const std::string agent = js(*controller, "navigator.userAgent");
    EXPECT_EQ(agent, controller->userAgent());
    // The number in brackets, such as " (3)" for controller 3, keeps the user agents of two
    // controllers apart.
    EXPECT_TRUE(agent.ends_with(" (" + std::to_string(controller->identityNumber()) + ")"))
        << agent;
}

TEST_F(ControllerEngineTest, MissingStartPageLoadsTheErrorPageWithTheMessage) {
    bundle_.writePage("error.html", "<p>error</p>");
    LogCapture log;
    auto controller =
        start("<content src='missing.html'/><preference name='ErrorUrl' value='error.html'/>");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    // The message travels in the query of the error page's address, so the page can read it with
    // its own script.
    EXPECT_EQ(js(*controller, "new URLSearchParams(location.search).get('error')"),
              "ERROR: Start Page at 'www/missing.html' was not found.");
    // The relative ErrorUrl was resolved against the www folder, like a start page.
    EXPECT_EQ(js(*controller, "location.pathname"), bundle_.wwwPath() + "/error.html");
    EXPECT_FALSE(controller->loadFromString());

    // No pass is left behind: a navigation outside the whitelist is refused.
    log.clear();
    // The configuration has no access entry, so this address is outside the whitelist. If loading
    // the error page had left a pass unused, this navigation would take it and replace the page.
    js(*controller, "location.href = 'https://blocked.example/'");
    spinFor(0.5);
    EXPECT_TRUE(log.contains("https://blocked.example/"));
    EXPECT_EQ(js(*controller, "location.pathname"), bundle_.wwwPath() + "/error.html");
    EXPECT_EQ(loads(*controller), 1u);
}

TEST_F(ControllerEngineTest, MissingStartPageShowsTheInlineTextWhichPassesOnce) {
    // Without an ErrorUrl there is no page to go to, so the controller loads the message itself as
    // an HTML string.
    auto controller = start("<content src='missing.html'/>");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    EXPECT_EQ(js(*controller, "document.body.textContent.trim()"),
              "ERROR: Start Page at 'www/missing.html' was not found.");
    // The pass is a flag that is down again by the time the inline page has loaded.
    EXPECT_FALSE(controller->loadFromString());

    // The pass was used by that one navigation: more inline text is refused.
    controller->webView()->loadHTMLString("<p>second</p>", std::nullopt);
    // A refused load gives no event to wait for, so the test waits a fixed time and then checks
    // that text and load count are unchanged.
    spinFor(0.5);
    EXPECT_EQ(js(*controller, "document.body.textContent.trim()"),
              "ERROR: Start Page at 'www/missing.html' was not found.");
    EXPECT_EQ(loads(*controller), 1u);
}

TEST_F(ControllerEngineTest, UnreachableErrorPageIsNotLoadedOverAndOver) {
    // Nothing listens on this port, so both pages fail in the network. The access entry for every
    // origin keeps the whitelist from refusing them first.
    const std::string origin = "http://127.0.0.1:" + std::to_string(closedPort());
    LogCapture log;
    auto controller = start("<content src='" + origin + "/start.html'/><access origin='*'/>" +
                            "<preference name='ErrorUrl' value='" + origin + "/error.html'/>");
    // The first failure is the start page's, the second is that of the error page it led to.
    ASSERT_TRUE(spinUntil([&] {
        return log.countContaining("Failed to load webpage with error") >= 2;
    })) << testing::PrintToString(log.lines());
    // A controller that answered the error page's failure with the error page again would log a
    // third failure within this second.
    spinFor(1.0);
    EXPECT_EQ(log.countContaining("Failed to load webpage with error"), 2u);
    // The message is percent-encoded in the address, hence %20 for each space.
    EXPECT_EQ(log.countContaining(origin + "/error.html?error=Failed%20to%20load%20webpage"), 1u);
    // The lock must come back after a failed load as well, or other controllers would go on
    // waiting for it.
    EXPECT_EQ(controller->userAgentLockToken(), 0);
}

TEST_F(ControllerEngineTest, LoadCancelledByANewerNavigationKeepsTheNewerOne) {
    server_->pages["/second.html"].body = "<p id='p'>second</p>";
    server_->pages["/error.html"].body = "<p>error</p>";
    LogCapture log;
    auto controller = start(
        "<content src='qrltest://host/never'/><access origin='*'/>"
        "<preference name='ErrorUrl' value='qrltest://host/error.html'/>");
    // The request for the start page is held without an answer, so that load is still under way
    // when the next one begins.
    ASSERT_TRUE(spinUntil([&] { return !server_->unanswered.empty(); }));
    controller->webView()->loadRequest(URLRequest("qrltest://host/second.html"));
    ASSERT_TRUE(waitForLoads(*controller, 1));
    spinFor(0.5);
    // The cancelled load is logged as a failure, but only logged: going to the error page here
    // would replace the page that the newer navigation asked for.
    EXPECT_EQ(log.countContaining("Failed to load webpage with error"), 1u);
    EXPECT_EQ(js(*controller, "location.href"), "qrltest://host/second.html");
    EXPECT_EQ(std::count(server_->served.begin(), server_->served.end(), "/error.html"), 0);
}

// --- The bridge
// -----------------------------------------------------------------------------------

TEST_F(ControllerEngineTest, VexNavigationAndFragmentBatchesRunCommands) {
    bundle_.writePage("index.html", bridgePage(kEchoPage));
    auto controller = start(kEchoFeature);
    ASSERT_TRUE(waitForLoads(*controller, 1));

    js(*controller, "call('by vex')");
    // The result comes back through the engine's event loop, so the test keeps the loop turning
    // until the page has it.
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "results.length") == "1"; }));
    EXPECT_EQ(js(*controller, "results[0]"), "by vex");

    // The fragment carries the batch; the two prefixes alternate ("%01", then "%02").
    js(*controller,
       "quorvel.exec.setJsToNativeBridgeMode(quorvel.exec.jsToNativeModes.FRAGMENT);"
       "call('by fragment, caf\\u00e9'); call('second in the burst');");
    // Both calls were made in one script, so they form one burst; the count goes from 1 to 3. The
    // accented letter checks that text outside ASCII survives the way through the fragment.
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "results.length") == "3"; }));
    js(*controller, "call('by fragment again')");
    // A fragment equal to the current one would cause no navigation, which is why a further batch
    // needs the other prefix.
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "results.length") == "4"; }));
    EXPECT_EQ(js(*controller, "JSON.stringify(results)"),
              R"(["by vex","by fragment, café","second in the burst","by fragment again"])");
    EXPECT_EQ(echo_->calls,
              (std::vector<std::string>{"echo:by vex", "echo:by fragment, café",
                                        "echo:second in the burst", "echo:by fragment again"}));
    // Signals are not pages.
    EXPECT_EQ(eventsOf(*controller), (std::vector<std::string>{"reset", "loaded"}));
    // Neither kind of signal moved the page away from its own path.
    EXPECT_EQ(js(*controller, "location.pathname"), bundle_.wwwPath() + "/index.html");
}

// The second command is issued from inside the first one's callback, so it is queued while the
// first result is being delivered.
TEST_F(ControllerEngineTest, ResultReachesTheCallbackAndThePagesNextBatchRunsInTheSameTurn) {
    bundle_.writePage(
        "index.html",
        bridgePage(
            "window.results = [];"
            "function start() {"
            "  quorvel.exec(function (first) {"
            "    results.push(first);"
            "    quorvel.exec(function (second) { results.push(second); }, null, 'Echo', 'echo', "
            "['second']);"
            "  }, null, 'Echo', 'echo', ['first']);"
            "}"));
    auto controller = start(kEchoFeature);
    ASSERT_TRUE(waitForLoads(*controller, 1));
    js(*controller, "start()");
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "results.length") == "2"; }));
    EXPECT_EQ(js(*controller, "JSON.stringify(results)"), R"(["first","second"])");
    // The second command ran before a task queued by the first one: in the same turn — unless the
    // first action alone used up the run's 8 ms (a loaded machine), when the run rightly yields.
    ASSERT_EQ(sawLaterTurn_.size(), 2u);
    EXPECT_FALSE(sawLaterTurn_[0]);
    // The limit is half a millisecond under the 8 ms, as a margin for time spent outside the
    // action. A first action of 2 ms demands the same turn; one of 9 ms leaves the second value
    // unchecked.
    if (firstActionMs_ < 7.5) {
        EXPECT_FALSE(sawLaterTurn_[1]) << "first action took " << firstActionMs_ << " ms";
    }
}

TEST_F(ControllerEngineTest, ReloadResetsThePluginsOncePerPage) {
    bundle_.writePage("frame.html", "<p>frame</p>");
    bundle_.writePage("index.html", bridgePage(kEchoPage, "<iframe src='frame.html'></iframe>"));
    auto controller = start(kEchoFeature);
    ASSERT_TRUE(waitForLoads(*controller, 1));
    js(*controller, "call('make the plugin')");
    ASSERT_TRUE(spinUntil([&] { return echo_->calls.size() == 1; }));
    // The plugin was made by its first command, after the reset of the first page, so it has not
    // seen one yet.
    EXPECT_EQ(echo_->resets, 0);

    controller->webView()->reload();
    ASSERT_TRUE(waitForLoads(*controller, 2));
    // One reset for the reload, although the frame loads again too.
    EXPECT_EQ(echo_->resets, 1);
    controller->webView()->reload();
    ASSERT_TRUE(waitForLoads(*controller, 3));
    spinFor(0.2);
    EXPECT_EQ(echo_->resets, 2);
    EXPECT_EQ(eventsOf(*controller),
              (std::vector<std::string>{"reset", "loaded", "reset", "loaded", "reset", "loaded"}));
}

// --- The user-agent lock
// --------------------------------------------------------------------------
TEST_F(ControllerEngineTest, SecondControllersLoadWaitsForTheFirstsUserAgentLock) {
    server_->pages["/first.html"].body = "<p>first</p>";
    auto first = start("<content src='qrltest://host/never'/><access origin='*'/>");
    // The first controller is now stuck in its load and holds the lock, which is the state the
    // second one has to meet.
    ASSERT_TRUE(spinUntil([&] { return !server_->unanswered.empty(); }));
    bundle_.writePage("index.html", "<p>second</p>");
    auto second = start("");
    spinFor(0.5);
    // The first page is still loading: the second controller has not started its own.
    EXPECT_TRUE(eventsOf(*second).empty());
    // No request at all means that the load is held back before it reaches the web view, not
    // started and then stalled.
    EXPECT_FALSE(second->webView()->request());
    EXPECT_NE(first->userAgentLockToken(), 0);
    // A controller that waits in the queue has no token yet.
    EXPECT_EQ(second->userAgentLockToken(), 0);

    // Answering the held request by hand lets the first page finish; its controller then gives the
    // lock back, and the second load starts from that release.
    server_->unanswered.front()->didFinishWithResponse(
        Platform::URLSchemeResponse(200, {{"Content-Type", "text/html"}}, bytes("<p>first</p>")));
    ASSERT_TRUE(waitForLoads(*second, 1));
    std::vector<std::string> order;
    // Each event carries the web view that posted it, so one list shows how the two controllers'
    // events interleave. The reset of the second must come after the first has loaded.
    for (const auto& [object, name] : pageEvents_)
        order.push_back(std::string(object == first->webView().get() ? "first " : "second ") +
                        (name == QRLPageDidLoadNotification ? "loaded" : "reset"));
    EXPECT_EQ(order, (std::vector<std::string>{"first reset", "first loaded", "second reset",
                                               "second loaded"}));
    // Each page was loaded with its own controller's user agent.
    EXPECT_EQ(server_->userAgents.front(), first->userAgent());
    // The second page still reports its own user agent after loading, as the lock kept the
    // process-wide value from being changed in between.
    EXPECT_EQ(js(*second, "navigator.userAgent"), second->userAgent());
    EXPECT_NE(first->userAgent(), second->userAgent());
}

// --- Application events and orientation ----------------------------------------------------------
TEST_F(ControllerEngineTest, DocumentEventsReachThePageInTheirOrder) {
    // The listeners are set by the page's own script, so they are in place once the page has
    // loaded and before the first notification is posted.
    bundle_.writePage(
        "index.html",
        bridgePage("window.heard = [];"
                   "['resign', 'pause', 'resume', 'active'].forEach(function (name) {"
                   "  document.addEventListener(name, function () { heard.push(name); }); });"));
    auto controller = start("");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    auto& center = Platform::NotificationCenter::defaultCenter();
    center.post(Platform::UIApplicationWillResignActiveNotification);
    center.post(Platform::UIApplicationDidEnterBackgroundNotification);
    // Both reached the page before the posts returned.
    EXPECT_EQ(js(*controller, "JSON.stringify(heard)"), R"(["resign","pause"])");
    center.post(Platform::UIApplicationWillEnterForegroundNotification);
    center.post(Platform::UIApplicationDidBecomeActiveNotification);
    // These two events are not promised before the post returns, so the test waits for them.
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "heard.length") == "4"; }));
    EXPECT_EQ(js(*controller, "JSON.stringify(heard)"), R"(["resign","pause","resume","active"])");
}

TEST_F(ControllerEngineTest, PageVetoesARotation) {
    // All four orientations are declared before the controller starts, so a refusal can come only
    // from the page.
    bundle_.writeInfoPlist(
        {{"UISupportedInterfaceOrientations",
          QRLValue::array(
              {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
               "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"})}});
    bundle_.writePage("index.html",
                      bridgePage("window.asked = [];"
                                 "window.shouldRotateToOrientation = function (degrees) {"
                                 "  asked.push(degrees); return degrees !== -90; };"));
    auto controller = start("");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(
        Platform::UIInterfaceOrientationLandscapeLeft));
    EXPECT_TRUE(controller->shouldAutorotateToInterfaceOrientation(
        Platform::UIInterfaceOrientationLandscapeRight));
    // Each orientation is one bit, 1 shifted by its number: portrait 2, upside down 4, landscape
    // right 8. Landscape left would add 16, but the page refused it.
    EXPECT_EQ(controller->supportedInterfaceOrientations(), 2u | 4u | 8u);
    // The first two entries come from the two direct questions. The other four come from
    // supportedInterfaceOrientations, which asks about each declared orientation in the order of
    // the list.
    EXPECT_EQ(js(*controller, "JSON.stringify(asked)"), "[-90,90,0,180,90,-90]");
}

TEST_F(ControllerEngineTest, OpenedURLsAndAlertsReachThePageAsTheirExactText) {
    bundle_.writePage(
        "index.html",
        bridgePage("window.opened = []; window.handleOpenURL = function (u) { opened.push(u); };"));
    auto controller = start("");
    ASSERT_TRUE(waitForLoads(*controller, 1));
    // The quote and bracket would end a string literal and run the rest as script if the text were
    // pasted into a call unescaped.
    const std::string url = "quorvel-demo://open?q=');window.hacked=1;('&x=%22";
    controller->processOpenUrl(*Platform::URL::URLWithString(url));
    EXPECT_EQ(js(*controller, "opened[0]"), url);

    LogCapture log;
    const std::string text = "It's \"done\"\\'); window.hacked = 1; ('";
    controller->javascriptAlert(text);
    // The alert is shown in a later turn, so its log line has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return log.contains("[alert]"); }));
    EXPECT_EQ(log.count("[alert] " + text), 1u);
    // Covers both texts: had either broken out of its literal, the variable would exist.
    EXPECT_EQ(js(*controller, "typeof window.hacked"), "undefined");
}

}  // namespace
