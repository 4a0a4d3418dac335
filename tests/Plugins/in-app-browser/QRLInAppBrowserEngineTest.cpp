// The in-app browser with the real engine: the main page's own bridge opens the browser, and
// every callback it gets is recorded by the page. Pages come from a loopback HTTP server that
// also notes each request's User-Agent and Cookie header.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>

#include "Platform/Foundation/PngCodec.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWindowHost.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/RecordingApplication.h"
#include "Platform/Testing/ScreenDriver.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/WebEngine.h"
#include "Platform/UI/WebView.h"
#include "Plugins/in-app-browser/QRLInAppBrowser.h"
#include "Plugins/in-app-browser/QRLInAppBrowserViewController.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/FileContents.h"
#include "support/TestBundle.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"
#include "tests/Platform/Net/LocalHttpServer.h"

namespace {

using Platform::Testing::LogCapture;

// The main page: every answer to a call is recorded as [tag, "ok" | "error", message]; document
// events as ["document", name].
const char kMainScript[] =
    "window.__log = [];"
    "function iab(tag, action, args) {"
    "  quorvel.exec(function (m) { __log.push([tag, 'ok', m === undefined ? null : m]); },"
    "               function (m) { __log.push([tag, 'error', m === undefined ? null : m]); },"
    "               'InAppBrowser', action, args || []);"
    "}"
    "['resume', 'pause', 'resign', 'active'].forEach(function (name) {"
    "  document.addEventListener(name, function () { __log.push(['document', name]); }); });";

// The feature name has to equal the service name that iab() passes to quorvel.exec, since that is
// how a call finds its plugin class. start() puts this ahead of the test's own access rules; the
// demo test uses the demo's config.xml instead.
constexpr char kFeature[] =
    "<feature name='InAppBrowser'><param name='ios-package' value='QRLInAppBrowser'/></feature>";

// Fixture that drives the plugin from outside. A test calls iab() in the main page through call(),
// the plugin answers into the page's __log, and the test polls that log while the main loop spins.
// One open call keeps its callback, so its tag collects several answers in order: null for the
// call itself, then load events, then the exit event. What the network saw is checked separately
// through requests().
class InAppBrowserEngineTest : public engine_testing::GtkEngineTest {
  protected:
    // The routes are registered before the server starts, and the page is written before a test
    // creates the controller that loads it. The config is left to start(), because the access
    // rules differ between tests.
    void SetUp() override {
        GtkEngineTest::SetUp();
        QRLUserAgentUtil::resetForTesting();
        auto& server = http_.server();
        server.Get("/page", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content(
                "<html><head><title>Browser page</title></head>"
                "<body style='background:#ff0000;margin:0'><p id='p'>page</p></body></html>",
                "text/html");
        });
        // Noted as a request of its own before the browser follows it to /page, so one open of
        // this URL leaves two entries in requests_ and two loadstart events.
        server.Get("/redirect",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       note(request);
                       response.set_redirect("/page", 302);
                   });
        // Sets a global instead of returning something, so a later injectScriptCode call can read
        // it back and show that the file really ran in the page.
        server.Get("/inject.js",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       note(request);
                       response.set_content("window.__injected = 'script ran';", "text/javascript");
                   });
        server.Get("/inject.css",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       note(request);
                       response.set_content("#p { color: rgb(0, 128, 0); }", "text/css");
                   });
        // Leaves two cookies that differ in lifetime: session has no Max-Age and so is a session
        // cookie, while kept is persistent for an hour. The response's headers are a multimap, so
        // emplace adds a second Set-Cookie line beside the first instead of replacing it.
        server.Get("/set", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_header("Set-Cookie", "session=1; Path=/");
            response.headers.emplace("Set-Cookie", "kept=1; Path=/; Max-Age=3600");
            response.set_content("<p>set</p>", "text/html");
        });
        // The frame's address is an id of "InAppBrowser" and eleven digits with the path %5B1%5D,
        // which is the JSON array [1] in percent encoding. It has the shape of an injection's
        // answer but belongs to no call the test made.
        server.Get("/frame", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content(
                "<iframe src='vex-iab://InAppBrowser12345678901/%5B1%5D'></iframe>", "text/html");
        });
        http_.start();
        bundle_.addBridgeScript();
        bundle_.writePage("index.html", testing_support::bridgePage(kMainScript));
        // The desktop's handlers are never asked: nothing is launched by a test.
        window_ = std::dynamic_pointer_cast<Platform::GtkWindowHost>(
            environment_->runtime().application().makeWindow());
        // Held in an optional so that TearDown can end the replacement at a chosen point, after
        // the controller is gone and before the window goes.
        applicationSlot_.emplace(Platform::Application::slot(), application_);
    }

    // The order matters: the plugin is reset while its controller still exists, then the
    // controller, the application slot and the window are released, and the base fixture goes
    // last. controller_ is null when a test stopped before creating one, hence the check.
    void TearDown() override {
        // A browser still open closes (and gives its lock token back) while the lock is alive.
        if (controller_)
            if (auto plugin = controller_->commandDelegate()->getCommandInstance("InAppBrowser"))
                plugin->onReset();
        // Lets the main loop run what the reset has queued before the objects it may refer to are
        // released.
        spinFor(0.2);
        controller_.reset();
        applicationSlot_.reset();
        window_.reset();
        // The user agent state is static, shared by the whole process. Left as it is, it would
        // carry over into the next test's controller and the agent comparisons there.
        QRLUserAgentUtil::resetForTesting();
        Platform::WebEngine::setUserAgent(std::nullopt);
        GtkEngineTest::TearDown();
    }

    // Runs on the server's threads while the test's thread may be reading, so it takes the lock. A
    // header that was not sent is stored as an empty string, which is what the clearcache case
    // compares with.
    void note(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.path, request.get_header_value("User-Agent"),
                             request.get_header_value("Cookie")});
    }
    struct Seen {
        std::string path, userAgent, cookie;
    };
    // Returns a copy made under the lock, so a test can loop over it or index it while the server
    // goes on adding requests. Call it again to see newer ones.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    /// Starts the controller in the window and waits for its page.
    void start(const std::string& configBody = "<access origin='*'/>") {
        // Written before the controller is created, so that the controller finds the feature and
        // the access rules when it loads.
        bundle_.writeConfig(std::string(kFeature) + configBody);
        controller_ = QRLViewController::create<>();
        controller_->loadViewIfNeeded();
        ASSERT_TRUE(window_);
        window_->setDefaultSize(480, 640);
        window_->setContentWebView(controller_->webView());
        window_->makeKeyAndVisible();
        // Both conditions are needed: iab exists once kMainScript has run, and "complete" means
        // the document's own loading is over. Without the wait, call() could reach a page that has
        // no iab function yet.
        ASSERT_TRUE(spinUntil([&] {
            return js("typeof iab") == "function" && js("document.readyState") == "complete";
        }));
    }
    // Evaluates in the main page and returns the result as text, so numbers and booleans are
    // compared as strings such as "true".
    std::string js(const std::string& script) {
        return controller_->webView()->stringByEvaluatingJavaScriptFromString(script);
    }
    // The arguments are dumped as JSON, which is also a valid JavaScript literal. The tag and
    // action go between single quotes unescaped, so they must not contain a quote. The closing 0
    // gives the evaluation a plain result. The call returns at once and its answers turn up in the
    // log later.
    void call(const std::string& tag, const std::string& action, const QRLValue& arguments) {
        js("iab('" + tag + "', '" + action + "', " + arguments.dump() + "); 0");
    }
    /// The page's record of answers, as JSON.
    QRLValue log() { return QRLValue::parse(js("JSON.stringify(__log)")); }
    // Drops the tag and keeps the order of arrival: the entry ["open", "ok", null] becomes ["ok",
    // null]. The log is never cleared, so a tag used for two calls would mix their answers; tests
    // give each call its own.
    QRLValue answersTo(const std::string& tag) {
        QRLValue found = QRLValue::array();
        for (const auto& entry : log())
            if (entry[0] == tag) found.push_back(QRLValue::array({entry[1], entry[2]}));
        return found;
    }
    // Waits for at least count answers, not exactly count, so surplus answers do not fail here.
    // Tests that care about duplicates spin a little longer and then compare the size.
    bool waitForAnswers(const std::string& tag, std::size_t count, double seconds = 15) {
        return spinUntil([&] { return answersTo(tag).size() >= count; }, seconds);
    }
    // Builds the expected answer for a load event in the form answersTo() returns, so the two can
    // be compared whole.
    static QRLValue event(const std::string& type, const std::string& url) {
        return QRLValue::array({"ok", QRLValue{{"type", type}, {"url", url}}});
    }
    std::size_t screensShown() const {
        return presenter() ? Platform::Testing::ScreenDriver(presenter()->contentWidget())
                                 .isShown("presentedScreen")
                           : 0;
    }
    // Null when the shared presenter is missing or is not the GTK one.
    std::shared_ptr<Platform::GtkPresenter> presenter() const {
        return std::dynamic_pointer_cast<Platform::GtkPresenter>(Platform::Presenter::shared());
    }

    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    net_testing::LocalHttpServer http_;
    // Guards requests_, which the server's handlers fill and the test's thread reads.
    std::mutex mutex_;
    std::vector<Seen> requests_;
    std::shared_ptr<Platform::GtkWindowHost> window_;
    std::shared_ptr<Platform::Testing::RecordingApplication> application_ =
        std::make_shared<Platform::Testing::RecordingApplication>();
    std::optional<Platform::ScopedService<Platform::Application>> applicationSlot_;
    // Null until start() or the demo test creates it; js() and what builds on it need it set.
    std::shared_ptr<QRLViewController> controller_;
};

// Follows one browser from open to exit: the events of a redirected load, the four kinds of
// injection answer, the agents, the drawn screen and a double close.
TEST_F(InAppBrowserEngineTest, ABlankTargetLoadsReportsAndTakesInjections) {
    start();
    const std::string page = http_.url("/page");
    call("open", "open",
         QRLValue::array({http_.url("/redirect"), "_blank",
                          "location=no,toolbar=yes,closebuttoncaption=Fertig"}));
    ASSERT_TRUE(waitForAnswers("open", 4));
    const auto opened = answersTo("open");
    EXPECT_EQ(opened[0], QRLValue::array({"ok", nullptr}));
    // One load start for each URL of the redirect, then the stop at the final URL.
    EXPECT_EQ(opened[1], event("loadstart", http_.url("/redirect")));
    EXPECT_EQ(opened[2], event("loadstart", page));
    EXPECT_EQ(opened[3], event("loadstop", page));
    // A surplus event would come after the fourth answer, so the loop runs a little longer before
    // the count is taken as final.
    spinFor(0.3);
    EXPECT_EQ(answersTo("open").size(), 4u);

    call("title", "injectScriptCode", QRLValue::array({"document.title"}));
    // A code injection's result comes wrapped in an array, and undefined has no JSON form, so void
    // 0 is expected as [null]. The file injections carry no result and answer with an empty array.
    call("undefined", "injectScriptCode", QRLValue::array({"void 0"}));
    call("file", "injectScriptFile", QRLValue::array({http_.url("/inject.js")}));
    call("style", "injectStyleFile", QRLValue::array({http_.url("/inject.css")}));
    // A sum of four could also come from one call answering twice and another not at all. The
    // comparisons below take each tag's whole list, so that case still fails.
    ASSERT_TRUE(spinUntil([&] {
        return answersTo("title").size() + answersTo("undefined").size() +
                   answersTo("file").size() + answersTo("style").size() ==
               4;
    })) << log().dump();
    EXPECT_EQ(answersTo("title"), QRLValue::parse(R"([["ok", ["Browser page"]]])"));
    EXPECT_EQ(answersTo("undefined"), QRLValue::parse(R"([["ok", [null]]])"));
    EXPECT_EQ(answersTo("file"), QRLValue::parse(R"([["ok", []]])"));
    EXPECT_EQ(answersTo("style"), QRLValue::parse(R"([["ok", []]])"));
    // Both took effect in the browser's page.
    call("effect", "injectScriptCode",
         QRLValue::array(
             {"[window.__injected, getComputedStyle(document.getElementById('p')).color]"}));
    ASSERT_TRUE(waitForAnswers("effect", 1));
    EXPECT_EQ(answersTo("effect")[0],
              QRLValue::parse(R"json(["ok", [["script ran", "rgb(0, 128, 0)"]]])json"));

    // The browser's requests carry the engine's own agent; the main view keeps its own.
    for (const auto& seen : requests())
        EXPECT_EQ(seen.userAgent, QRLUserAgentUtil::originalUserAgent()) << seen.path;
    // The main page is loaded from a file, so the server has not seen its agent; it is read from
    // the engine's setting instead.
    EXPECT_EQ(Platform::WebEngine::userAgent(), controller_->userAgent());

    // The screen is drawn over the main window with WebKit's page in it.
    ASSERT_TRUE(presenter());
    Platform::Testing::ScreenDriver driver(presenter()->contentWidget());
    driver.waitForIdle(0.5);
    EXPECT_EQ(driver.textOf("iabCloseButton"), "Fertig");
    // The label is absent because of location=no in the options, as the button's caption comes
    // from closebuttoncaption.
    EXPECT_FALSE(driver.isShown("iabAddressLabel"));
    const auto picture = driver.saveScreenshot(std::string(QRL_BINARY_DIR) + "/test-artifacts",
                                               "in-app-browser.png");
    ASSERT_TRUE(picture);
    const auto bytes = testing_support::readFile(*picture);
    // The mask in the check below drops the top byte of the pixel and leaves the colour, so red is
    // 0xff0000. The point a third of the way down lies in the web view, clear of the toolbar at
    // the bottom and of the page's text at the top left.
    const auto bitmap = Platform::PngCodec::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(bitmap);
    // The page's red background fills the web view's middle.
    EXPECT_EQ(bitmap->pixelAt(bitmap->width() / 2, bitmap->height() / 3) & 0xffffffu, 0xff0000u);

    // Capturing starts here so that the count covers just the two closes. They are sent without
    // waiting in between: the first closes the browser and the second finds it closed already,
    // which gives one log line.
    LogCapture capture;
    call("close1", "close", QRLValue::array());
    call("close2", "close", QRLValue::array());
    // The exit event arrives on the open call's callback, as its fifth answer. The close calls
    // themselves get no answer, which is checked further down.
    ASSERT_TRUE(waitForAnswers("open", 5));
    EXPECT_EQ(answersTo("open")[4], QRLValue::parse(R"(["ok", {"type": "exit"}])"));
    EXPECT_EQ(capture.count("IAB.close() called but it was already closed."), 1u);
    // Gives a second exit event, from the second close, time to appear if there were one.
    spinFor(0.5);
    EXPECT_EQ(answersTo("open").size(), 5u);
    EXPECT_TRUE(answersTo("close1").empty());
    EXPECT_FALSE(driver.find("iabWebView"));
    EXPECT_EQ(answersTo("document"), QRLValue::array());
}

// Checks that no answer is lost or doubled when several arrive at almost the same moment. The
// eight calls alternate, four style files for even numbers and four script files for odd ones,
// each with its own tag.
TEST_F(InAppBrowserEngineTest, InjectionsThatFinishTogetherAreEachAnswered) {
    start();
    call("open", "open", QRLValue::array({http_.url("/page"), "_blank", "hidden=yes"}));
    ASSERT_TRUE(waitForAnswers("open", 3));
    // Files that arrive together finish in one task of the page, answering back to back.
    constexpr int kCount = 8;
    const auto tag = [](int i) { return "file" + std::to_string(i); };
    for (int i = 0; i < kCount; ++i)
        call(tag(i), i % 2 ? "injectScriptFile" : "injectStyleFile",
             QRLValue::array({http_.url(i % 2 ? "/inject.js" : "/inject.css")}));
    // A tag counts only when its list is exactly one ["ok", []]. A tag with no answer or with two
    // adds nothing, so reaching kCount means each call was answered once.
    const auto answered = [&] {
        int count = 0;
        for (int i = 0; i < kCount; ++i)
            count += answersTo(tag(i)) == QRLValue::parse(R"([["ok", []]])");
        return count;
    };
    EXPECT_TRUE(spinUntil([&] { return answered() == kCount; })) << log().dump();
}

// The load events come while the browser is still hidden, so three answers are expected before
// show is called.
TEST_F(InAppBrowserEngineTest, HiddenLoadsWithoutShowingAndShowPresentsIt) {
    start();
    call("open", "open", QRLValue::array({http_.url("/page"), "_blank", "hidden=yes"}));
    ASSERT_TRUE(waitForAnswers("open", 3));
    EXPECT_EQ(answersTo("open")[2], event("loadstop", http_.url("/page")));
    Platform::Testing::ScreenDriver driver(presenter()->contentWidget());
    driver.waitForIdle();
    // Uses find and not isShown: the web view must not be in the presented widgets at all yet,
    // rather than be there and invisible.
    EXPECT_FALSE(driver.find("iabWebView"));
    call("show", "show", QRLValue::array());
    EXPECT_TRUE(driver.waitUntil([&] { return driver.isShown("iabWebView"); }));
    call("close", "close", QRLValue::array());
    // The fourth answer is the exit event, so the browser has closed before the widgets are
    // searched again.
    ASSERT_TRUE(waitForAnswers("open", 4));
    driver.waitForIdle();
    EXPECT_FALSE(driver.find("iabWebView"));
    // Neither showing, the focus nor closing is a document event for the main page.
    EXPECT_EQ(answersTo("document"), QRLValue::array());
}

// Compares three things that settle at different times after a resize: the layout's computed
// frames, the places GTK draws the widgets, and the width the page itself reports. Each is
// therefore waited for on its own.
TEST_F(InAppBrowserEngineTest, TheShownBrowserFollowsTheWindowsSize) {
    start();
    call("open", "open", QRLValue::array({http_.url("/page"), "_blank"}));
    ASSERT_TRUE(waitForAnswers("open", 3));
    const auto plugin = std::dynamic_pointer_cast<QRLInAppBrowser>(
        controller_->commandDelegate()->getCommandInstance("InAppBrowser"));
    ASSERT_TRUE(plugin);
    const auto screen = plugin->inAppBrowserViewController();
    ASSERT_TRUE(screen && screen->navigationController());
    Platform::Testing::ScreenDriver driver(presenter()->contentWidget());
    ASSERT_TRUE(driver.waitUntil([&] { return driver.isShown("iabWebView"); }));
    // The navigation controller's widget is the origin for the measurements below, so that drawn
    // positions and layout frames share one coordinate system.
    auto* layer =
        static_cast<GtkWidget*>(presenter()->widgetOfScreen(*screen->navigationController()));
    ASSERT_TRUE(layer);

    // Where a part's widget is drawn, in the presented screen.
    const auto drawnAt = [&](const char* name) -> Platform::Rect {
        // A widget that is missing or cannot be measured yet gives an empty Rect. That does not
        // match a real frame, so the surrounding wait goes on instead of reading unset bounds.
        auto* widget = static_cast<GtkWidget*>(driver.find(name));
        graphene_rect_t bounds;
        if (!widget || !gtk_widget_compute_bounds(widget, layer, &bounds)) return {};
        return {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
    };
    const auto drawnAsLaidOut = [&] {
        const auto& layout = screen->layout();
        return drawnAt("iabWebView") == layout.webView.frame &&
               drawnAt("iabToolbar") == layout.toolbar.frame &&
               drawnAt("iabAddressLabel") == layout.addressLabel.frame;
    };
    // Asks the browser's page, not the main page that js() talks to.
    const auto innerWidth = [&] {
        return screen->webView()->stringByEvaluatingJavaScriptFromString("window.innerWidth");
    };
    ASSERT_TRUE(driver.waitUntil(drawnAsLaidOut));
    const double before = presenter()->containerBounds().width;
    EXPECT_EQ(screen->layout().bounds.width, before);
    // The cast matters for the text: a width of 480 must become "480", as JavaScript prints it,
    // while std::to_string of the double would give "480.000000".
    EXPECT_EQ(innerWidth(), std::to_string(static_cast<int>(before)));

    // Wider and lower than the 480 by 640 of start(), so both dimensions change. The wait needs
    // the container at 800 as well as the layout equal to it; equality alone already held before
    // the resize.
    window_->setDefaultSize(800, 560);
    ASSERT_TRUE(driver.waitUntil([&] {
        const auto container = presenter()->containerBounds();
        return container.width == 800 && screen->layout().bounds == container;
    })) << "laid out for "
        << screen->layout().bounds.width << " x " << screen->layout().bounds.height;
    EXPECT_EQ(Platform::Screen::mainScreen().applicationFrame(), presenter()->containerBounds());
    // The web view took the new size, the address line and the toolbar stayed at the bottom:
    // the frames a browser made at the new size has.
    const auto bounds = screen->layout().bounds;
    const auto fresh = QRLInAppBrowserLayout::createViews(bounds, true, false);
    EXPECT_EQ(screen->layout().webView.frame, fresh.webView.frame);
    EXPECT_EQ(screen->layout().toolbar.frame, fresh.toolbar.frame);
    EXPECT_EQ(screen->layout().addressLabel.frame, fresh.addressLabel.frame);
    EXPECT_TRUE(driver.waitUntil(drawnAsLaidOut))
        << "web view drawn " << drawnAt("iabWebView").width << " x " << drawnAt("iabWebView").height
        << ", toolbar at " << drawnAt("iabToolbar").y;
    // The page inside is laid out for the new width.
    EXPECT_TRUE(driver.waitUntil([&] { return innerWidth() == "800"; })) << innerWidth();
}

// The whitelist admits example.org alone, so a "_self" open of the loopback server may not load in
// the main view and goes to the browser instead.
TEST_F(InAppBrowserEngineTest, SelfOutsideTheWhitelistAndFramesOfOtherIds) {
    start("<access origin='http://example.org'/>");
    // The scheme is in capitals to show that its case does not matter. The URL in the events may
    // be written differently, so the checks below look at the event types and not at event().
    const std::string upper = "HTTP://127.0.0.1:" + std::to_string(http_.port()) + "/frame";
    call("open", "open", QRLValue::array({upper, "_self"}));
    ASSERT_TRUE(waitForAnswers("open", 3));
    // The browser took it; the main page is still the application's.
    EXPECT_EQ(answersTo("open")[1][1]["type"], "loadstart");
    // Had the main view taken the load, this would be "http:".
    EXPECT_EQ(js("location.protocol"), "file:");
    ASSERT_TRUE(controller_->commandDelegate());
    // The frame pointed at "vex-iab://InAppBrowser" and eleven digits was let through: the
    // page finished and nothing was answered for that id.
    EXPECT_EQ(answersTo("open")[2][1]["type"], "loadstop");
    EXPECT_EQ(answersTo("open").size(), 3u);
}

// The failed load still answers null and a loadstart first; the third answer takes the place of
// loadstop and comes through the error callback.
TEST_F(InAppBrowserEngineTest, ARefusedConnectionIsALoadError) {
    start();
    // The final slash is needed for the comparison below: an http URL with an empty path is
    // normalized to the path "/".
    const std::string url = "http://127.0.0.1:" + std::to_string(net_testing::unusedPort()) + "/";
    call("open", "open", QRLValue::array({url, "_blank", "hidden=yes"}));
    ASSERT_TRUE(waitForAnswers("open", 3));
    const auto failure = answersTo("open")[2];
    EXPECT_EQ(failure[0], "error");
    EXPECT_EQ(failure[1]["type"], "loaderror");
    EXPECT_EQ(failure[1]["url"], url);
    EXPECT_EQ(failure[1]["code"], 39);
    EXPECT_EQ(failure[1]["message"], "Could not connect to 127.0.0.1: Connection refused");
}

// Each round first opens /set so that both cookies exist again whatever the round before deleted,
// closes, and then opens /page with the options under test. The Cookie header of that request
// shows what was left at the moment of loading, and so that the deletion came before it.
TEST_F(InAppBrowserEngineTest, ClearingCachesDeletesExactlyThoseCookiesFirst) {
    start();
    struct Case {
        const char* options;
        const char* cookieSeen;
    } cases[] = {
        {"hidden=yes", "session=1; kept=1"},
        {"hidden=yes,clearsessioncache=yes", "kept=1"},
        {"hidden=yes,clearcache=yes", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Numbered tags keep the rounds apart in the log, which is never cleared, so the counts of
        // three and four answers hold in every round.
        const std::string tag = "set" + std::to_string(++n);
        call(tag, "open", QRLValue::array({http_.url("/set"), "_blank", "hidden=yes"}));
        ASSERT_TRUE(waitForAnswers(tag, 3));
        call(tag + "close", "close", QRLValue::array());
        // Waits for the exit event, so the next open does not meet a browser that is still
        // closing.
        ASSERT_TRUE(waitForAnswers(tag, 4));

        const std::string check = "check" + std::to_string(n);
        // The number of requests so far is also the index of the next one. In the first round /set
        // is request 0, so before is 1 and seen[1] must be /page. The size check below keeps the
        // index in range.
        const auto before = requests().size();
        call(check, "open", QRLValue::array({http_.url("/page"), "_blank", c.options}));
        ASSERT_TRUE(waitForAnswers(check, 3));
        const auto seen = requests();
        ASSERT_GT(seen.size(), before);
        EXPECT_EQ(seen[before].path, "/page");
        std::string cookies = seen[before].cookie;
        // The order of the header's cookies is the store's.
        if (cookies == "kept=1; session=1") cookies = "session=1; kept=1";
        EXPECT_EQ(cookies, c.cookieSeen);
        call(check + "close", "close", QRLValue::array());
        ASSERT_TRUE(waitForAnswers(check, 4));
    }
}

// The agent setting belongs to the engine, which both views use, so a main view load while the
// browser is open shows whether the two agents stay apart.
TEST_F(InAppBrowserEngineTest, TheMainViewKeepsItsOwnAgentWhileTheBrowserIsOpen) {
    start();
    call("open", "open", QRLValue::array({http_.url("/page"), "_blank"}));
    ASSERT_TRUE(waitForAnswers("open", 3));
    // The main view's own next load, with the browser still open.
    call("self", "open", QRLValue::array({http_.url("/set"), "_self"}));
    // The main page is being replaced, and its log with it, so the load is followed on the
    // server's side instead of through waitForAnswers().
    ASSERT_TRUE(spinUntil([&] {
        const auto seen = requests();
        return !seen.empty() && seen.back().path == "/set";
    }));
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].userAgent, QRLUserAgentUtil::originalUserAgent());
    EXPECT_EQ(seen[1].userAgent, controller_->userAgent());
    // Without this the two comparisons above would also pass if both views had the same agent.
    EXPECT_NE(seen[1].userAgent, seen[0].userAgent);
}

// Runs the shipped demo through its own buttons and reads its visible lines. start() is not used,
// since it writes its own config and waits for iab, which belongs to the test page.
TEST_F(InAppBrowserEngineTest, TheDemoSectionOpensInjectsAndCloses) {
    namespace fs = std::filesystem;
    const fs::path demo = fs::path(QRL_SOURCE_DIR) / "examples/demo";
    // Existing files are overwritten because SetUp has already put an index.html and the bridge
    // script in the bundle.
    fs::copy(demo / "www", bundle_.wwwPath(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(demo / "config.xml", fs::path(bundle_.path()) / "config.xml",
                  fs::copy_options::overwrite_existing);
    controller_ = QRLViewController::create<>();
    controller_->loadViewIfNeeded();
    window_->setContentWebView(controller_->webView());
    window_->makeKeyAndVisible();
    const auto lines = [&] { return js("document.getElementById('browser-lines').innerText"); };
    // Searches the whole text for a part of it, so the lines may come in any order and other lines
    // may stand between them.
    const auto shows = [&](const std::string& text) {
        return spinUntil([&] { return lines().find(text) != std::string::npos; });
    };
    // The button is checked as well as the ready state, because the clicks below would fail on a
    // missing element.
    ASSERT_TRUE(spinUntil([&] {
        return js("document.readyState == 'complete' && "
                  "!!document.getElementById('browser-open')") == "true";
    }));

    js("document.getElementById('browser-open').click(); 0");
    const std::string page = "file://" + bundle_.wwwPath() + "/browser/page.html";
    ASSERT_TRUE(shows("Browser event loadstop " + page)) << lines();
    js("document.getElementById('browser-inject').click(); 0");
    EXPECT_TRUE(shows("executeScript answered [\"Quorvel in-app browser\"]")) << lines();
    EXPECT_TRUE(shows("insertCSS done")) << lines();
    js("document.getElementById('browser-close').click(); 0");
    EXPECT_TRUE(shows("Browser event exit")) << lines();
    // "_system" reaches the desktop's handler (recorded, never launched).
    application_->handledSchemes = {"https"};
    js("document.getElementById('browser-system').click(); 0");
    // The click returns before the plugin has acted, so the record is waited for. The comparison
    // after it takes the whole list and so also fails if the URL was opened twice.
    EXPECT_TRUE(spinUntil([&] { return !application_->opened.empty(); }));
    EXPECT_EQ(application_->opened, std::vector<std::string>{"https://example.org/"});
}

}  // namespace
