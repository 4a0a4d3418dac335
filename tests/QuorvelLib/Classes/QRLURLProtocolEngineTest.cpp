// The URL protocol with the real WebKitGTK engine and its web-process extension: the bridge's
// request form, whitelist refusals, photo-library URLs and the confinement of local file reads,
// as a bundle page of a real controller sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLURLProtocol.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/BridgeTestHost.h"
#include "support/TestBundle.h"
#include "tests/Platform/Gtk/GtkEngineFixture.h"
#include "tests/Platform/Net/LocalHttpServer.h"

namespace {

using namespace engine_testing;
using Platform::Testing::LogCapture;
using testing_support::bridgePage;
using testing_support::EchoPlugin;

// The Echo package name must be the one SetUp registers with the factory, or the page's calls find
// no plugin.
const char kEchoFeature[] =
    "<feature name='Echo'><param name='ios-package' value='TestEchoPlugin'/></feature>"
    "<feature name='File'><param name='ios-package' value='QRLFile'/>"
    "<param name='onload' value='true'/></feature>";

// Helpers for the page. The summaries hand back one text, status and body joined by a bar, and
// turn failures into text as well, so a test compares a single string either way. The two image
// outcomes are texts for the same reason.
const char kPageScript[] =
    "window.results = [];"
    "function call(value) {"
    "  quorvel.exec(function (r) { results.push(r); },"
    "               function (e) { results.push('failed ' + e); }, 'Echo', 'echo', [value]);"
    "}"
    // A synchronous request to the bridge path with the given header fields: its status, or
    // the error it threw.
    "function bridgeRequest(headers) {"
    "  var r = new XMLHttpRequest(); r.open('GET', '/!vex_exec', false);"
    "  for (var k in headers) r.setRequestHeader(k, headers[k]);"
    "  try { r.send(null); return String(r.status); } catch (e) { return 'error ' + e.name; }"
    "}"
    "function fetchSummary(url, init) {"
    "  return fetch(url, init).then(r => r.text().then(t => r.status + '|' + t),"
    "                               e => 'rejected');"
    "}"
    "function xhrSummary(url) {"
    "  var r = new XMLHttpRequest();"
    "  try { r.open('GET', url, false); r.send(null); return r.status + '|' + r.responseText; }"
    "  catch (e) { return 'error ' + e.name; }"
    "}"
    "function imageSummary(url) {"
    "  return new Promise(ok => { const i = new Image(); i.onload = () => ok('loaded');"
    "    i.onerror = () => ok('error'); i.src = url; });"
    "}";

const unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff, 0xe2, 0x23,
    0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The length is given explicitly because the bytes contain zeros, at which a plain C string would
// end.
const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

// The stream is a temporary that closes at the end of the statement, so the file is complete when
// this returns.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs real controllers against a temporary bundle and a local server. The server notes the path
// of each request it gets, which lets a test prove that a refused request never left the
// application, beyond what the page was told.
class URLProtocolEngineTest : public GtkEngineTest {
  protected:
    void SetUp() override {
        GtkEngineTest::SetUp();
        // A failed assertion in the base SetUp only leaves that function, so it has to be checked
        // here before going on without an engine.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Platform::GtkWebEngine::loadsWebProcessExtension())
            << "the build's web-process extension was not found";
        // User agent and protocol state outlive a single test, so both are reset here and again in
        // TearDown.
        QRLUserAgentUtil::resetForTesting();
        QRLURLProtocol::resetForTesting();
        // The factory hands out the same object each time, so the test sees the calls through
        // echo_ whichever controller made them.
        QRLPluginFactory::shared().registerPluginClass("TestEchoPlugin",
                                                       [echo = echo_] { return echo; });
        echo_->onCall = [this](const QRLInvokedUrlCommand&) {
            onMainThread_.push_back(Platform::MainQueue::shared().isMainThread());
        };
        bundle_.addBridgeScript();
        bundle_.writePage("index.html", bridgePage(kPageScript));
        http_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& r) {
            {
                // Requests are handled on the server's own threads while the test reads the list,
                // hence the lock here and in seen().
                std::lock_guard lock(served_);
                seen_.push_back(request.path);
            }
            // Bundle pages have another origin than this server; without the header the engine
            // would keep the reply from their fetch calls.
            r.set_header("Access-Control-Allow-Origin", "*");
            r.set_header("Access-Control-Allow-Headers", "*");
            if (request.path == "/dot.png") {
                r.set_content(kPng, "image/png");
            } else {
                r.set_content("served " + request.path, "text/plain");
            }
        });
        http_.start();
    }

    void TearDown() override {
        // The controllers go first, while the plugin class and the protocol state they work with
        // are still in place.
        controllers_.clear();
        QRLPluginFactory::shared().unregisterPluginClass("TestEchoPlugin");
        QRLUserAgentUtil::resetForTesting();
        QRLURLProtocol::resetForTesting();
        GtkEngineTest::TearDown();
    }

    /// A controller of the bundle with `config`, its start page loaded.
    std::shared_ptr<QRLViewController> start(const std::string& config = "") {
        // Written before the controller exists, so that its loading finds the features and the
        // access entries of this test.
        bundle_.writeConfig(kEchoFeature + config);
        auto controller = QRLViewController::create<>();
        controller->loadViewIfNeeded();
        // Keeps the controller alive until TearDown, even if the test drops its own pointer.
        controllers_.push_back(controller);
        // A document being complete is not enough, since the bridge object must exist too: only
        // "complete+" ends the wait. This expects instead of asserting because a fatal assertion
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(spinUntil([&] {
            return controller->webView() &&
                   js(*controller, "document.readyState + (window.quorvel ? '+' : '')") ==
                       "complete+";
        }));
        return controller;
    }
    /// The origin only this test's server answers at, which no whitelist of these tests allows.
    std::string refusedURL(const std::string& path) const {
        // The same server and port under another host name. The whitelist goes by the name, so the
        // request is refused although the server would answer, and one that got through would
        // appear in seen().
        return "http://localhost:" + std::to_string(http_.port()) + path;
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(served_);
        return seen_;
    }

    // Gives the value at once and does not wait for a promise; await() is for those.
    static std::string js(const QRLViewController& controller, const std::string& script) {
        return controller.webView()->stringByEvaluatingJavaScriptFromString(script);
    }
    /// Runs `expression` (a promise of a text, or a text) in the page and waits for its text.
    std::string await(Platform::WebView& webView, const std::string& expression) {
        auto run = [&](const std::string& script) {
            return webView.stringByEvaluatingJavaScriptFromString(script);
        };
        // The expression runs inside a then callback, so even an error thrown at once ends as a
        // "rejected: " text. The answer is kept in a page variable, cleared first so that an
        // earlier answer is not taken for this one.
        run("window.__answer = undefined; Promise.resolve().then(() => " + expression +
            ").then(t => { window.__answer = String(t); }, e => { window.__answer = "
            "'rejected: ' + e; });");
        std::string answer;
        // Empty text stands for "not yet", so the awaited expression must give a text that is not
        // empty; otherwise this waits until the time limit.
        spinUntil([&] {
            answer = run("window.__answer === undefined ? '' : window.__answer");
            return !answer.empty();
        });
        return answer;
    }
    std::string await(const QRLViewController& controller, const std::string& expression) {
        return await(*controller.webView(), expression);
    }

    // Declared ahead of the bundle, the server and the controllers, so it is created before them
    // and removed after them.
    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    net_testing::LocalHttpServer http_;
    std::mutex served_;
    std::vector<std::string> seen_;
    const std::shared_ptr<EchoPlugin> echo_ = std::make_shared<EchoPlugin>();
    std::vector<bool> onMainThread_;
    std::vector<std::shared_ptr<QRLViewController>> controllers_;
};

// The header carries a JSON list of commands, each made of callback id, service, action and
// argument list.
TEST_F(URLProtocolEngineTest, ABatchInTheHeaderRunsOnTheMainThreadAndTheRequestIsDeclined) {
    auto controller = start();
    EXPECT_EQ(js(*controller,
                 "bridgeRequest({rc: '1', cmds: JSON.stringify([['c1', 'Echo', 'record', "
                 "['from header']]])})"),
              "0");  // declined: the synchronous request fails
    // The commands need not have run when the page's request returns, so the main loop is turned
    // until the call shows up.
    ASSERT_TRUE(spinUntil([&] { return !echo_->calls.empty(); }));
    EXPECT_EQ(echo_->calls, (std::vector<std::string>{"record:from header"}));
    EXPECT_EQ(onMainThread_, (std::vector<bool>{true}));
}

TEST_F(URLProtocolEngineTest, PokesAreAnswered200AndARepeatedNumberIsDropped) {
    auto controller = start();
    // A command waits in the page's queue; the poke with "rc" 1 makes the native side fetch it.
    js(*controller,
       "quorvel.exec.setJsToNativeBridgeMode(quorvel.exec.jsToNativeModes.XHR_EXEC);"
       "call('by request');");
    // The result reaches the page by way of the native side and back, so it is polled for.
    ASSERT_TRUE(spinUntil([&] { return js(*controller, "results.length") == "1"; }));
    EXPECT_EQ(js(*controller, "results[0]"), "by request");
    EXPECT_EQ(echo_->callCount, 1u);

    // "rc" 1 again, from the page itself: answered 200, but nothing is fetched or run.
    EXPECT_EQ(js(*controller, "bridgeRequest({rc: '1'})"), "200");
    // That nothing happens can only be shown by giving a stray command time to run before counting
    // again.
    spinFor(0.3);
    EXPECT_EQ(echo_->callCount, 1u);

    // Without "rc": one line, and nothing runs.
    LogCapture log;
    EXPECT_EQ(js(*controller,
                 "bridgeRequest({cmds: JSON.stringify([['c2', 'Echo', 'record', "
                 "['x']]])})"),
              "0");
    spinFor(0.3);
    EXPECT_EQ(log.count("!quorvel request missing rc header"), 1u);
    // Still the one call from the start of the test: neither the repeated number nor the request
    // without one ran a command.
    EXPECT_EQ(echo_->callCount, 1u);
}

TEST_F(URLProtocolEngineTest, ARefusedHostIsAnswered401AndAnAllowedOneLoads) {
    // The entry names no port, and the server's address is allowed with the port it happens to
    // use.
    auto controller = start("<access origin='http://127.0.0.1'/>");
    LogCapture log;
    const std::string refused = refusedURL("/secret");
    // The refusal is a proper answer with a body, so the page's fetch resolves and can read the
    // reason instead of failing like a broken connection.
    EXPECT_EQ(await(*controller, "fetchSummary('" + refused + "')"),
              "401|ERROR whitelist rejection: url='" + refused + "'");
    EXPECT_EQ(log.count("ERROR whitelist rejection: url='" + refused + "'"), 1u);

    EXPECT_EQ(await(*controller, "fetchSummary('" + http_.url("/open") + "')"), "200|served /open");
    // Only the allowed path reached the server; the refused one was stopped before any connection.
    EXPECT_EQ(seen(), (std::vector<std::string>{"/open"}));

    // A scheme the whitelist does not govern goes to its own handler; a photo-library URL with
    // no library installed is not found.
    server_->pages["/custom.txt"] = {200, "text/plain", "custom", {}};
    EXPECT_EQ(await(*controller, "fetchSummary('qrltest://host/custom.txt')"), "200|custom");
    EXPECT_EQ(await(*controller, "fetchSummary('assets-library://asset/asset.JPG?id=1&ext=JPG')"),
              "404|");
}

TEST_F(URLProtocolEngineTest, AWebPageOfAnAllowedServerSeesTheRefusalToo) {
    auto controller = start("<access origin='http://127.0.0.1'/>");
    controller->webView()->loadRequest(Platform::URLRequest(http_.url("/page.html")));
    // The address is checked along with the state, because the bundle page being left is complete
    // as well and would end the wait too early.
    ASSERT_TRUE(spinUntil([&] {
        return js(*controller, "location.href") == http_.url("/page.html") &&
               js(*controller, "document.readyState") == "complete";
    }));
    const std::string refused = refusedURL("/secret");
    // This page comes from the server and has none of the helper functions, so the scripts are
    // written out in full.
    EXPECT_EQ(await(*controller,
                    "fetch('" + refused + "').then(r => r.text().then(t => r.status + '|' + t))"),
              "401|ERROR whitelist rejection: url='" + refused + "'");
    // The bridge's request form works from such a page as well.
    EXPECT_EQ(js(*controller,
                 "(function () { var r = new XMLHttpRequest(); r.open('GET', '/!vex_exec', false);"
                 " r.setRequestHeader('rc', '1'); try { r.send(null); return String(r.status); }"
                 " catch (e) { return 'error ' + e.name; } })()"),
              "200");
    // Neither the refused request nor the bridge request got to the server, although the latter
    // was addressed to it.
    EXPECT_EQ(seen(), (std::vector<std::string>{"/page.html"}));
}

TEST_F(URLProtocolEngineTest, ADestroyedControllersNumberIsNeitherBridgedNorFiltered) {
    auto controller = start();
    std::int64_t gone = 0;
    {
        // Not made through start(), which would keep it in controllers_; this one has to be gone
        // at the end of the block.
        auto other = QRLViewController::create<>();
        other->loadViewIfNeeded();
        gone = other->identityNumber();
        spinFor(0.2);
    }
    // Gives whatever is still pending after the controller's end time to finish before its number
    // is used.
    spinFor(0.2);
    const std::string url = refusedURL("/unlisted");

    // A page whose user agent names the controller that went: its request is not the
    // protocol's.
    Platform::WebEngine::setUserAgent("Agent/1 (" + std::to_string(gone) + ")");
    // This is the fixture's own web view, with no controller behind it. The user agent is set
    // before the load so that the page's requests carry the old number.
    webView_->loadRequest(URLRequest("file://" + bundle_.wwwPath() + "/index.html"));
    ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
    // The setting is not tied to this view, so the default is restored as soon as the page has
    // loaded.
    Platform::WebEngine::setUserAgent(std::nullopt);
    // The address no whitelist here allows is served, which shows that the request was not
    // filtered.
    EXPECT_EQ(await(*webView_, "fetchSummary('" + url + "')"), "200|served /unlisted");
    EXPECT_EQ(seen(), (std::vector<std::string>{"/unlisted"}));

    // A page of a live controller cannot name the gone one to slip past the whitelist.
    EXPECT_EQ(await(*controller,
                    "fetchSummary('" + url + "', {headers: {vc: '" + std::to_string(gone) + "'}})")
                  .substr(0, 4),
              "401|");
    // Without the extra header the outcome is the same, so naming the old number made no
    // difference to this page.
    EXPECT_EQ(await(*controller, "fetchSummary('" + url + "')").substr(0, 4), "401|");
    // Still the single request from the fixture's view; both from the controller's page stopped
    // before the server.
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(URLProtocolEngineTest, PagesReadOnlyTheBundleAndTheSandbox) {
    Platform::Testing::TemporaryDirectory outside;
    writeFile(outside.path() + "/private.txt", "private");
    // The same image bytes go outside and into the bundle, so the different outcomes below can
    // only come from the place and not from the content.
    writeFile(outside.path() + "/dot.png", kPng);
    writeFile(sandbox_.sandbox().documentsDirectory() + "/notes.txt", "sandbox notes");
    bundle_.writeFile("www/data.txt", "bundle data");
    bundle_.writeFile("www/dot.png", kPng);
    auto controller = start();
    LogCapture log;

    // Three ways out: a system file, a file in an unrelated directory, and an address that begins
    // inside the bundle and climbs above it with "..", which a comparison of the beginning alone
    // would let pass.
    for (const std::string& url :
         {std::string("file:///etc/passwd"), "file://" + outside.path() + "/private.txt",
          "file://" + bundle_.wwwPath() + "/../../" + outside.path() + "/private.txt"}) {
        EXPECT_EQ(await(*controller, "fetchSummary('" + url + "')"), "rejected") << url;
        // A failed synchronous file request has status 0 and no text.
        EXPECT_EQ(js(*controller, "xhrSummary('" + url + "')"), "0|") << url;
    }
    EXPECT_EQ(await(*controller, "imageSummary('file://" + outside.path() + "/dot.png')"), "error");
    // The web process's refusals are logged in this process.
    EXPECT_TRUE(spinUntil([&] {
        return log.count(
                   "Refused to read a local file outside the application: "
                   "file:///etc/passwd") >= 1;
    }));

    // Local files arrive with status 0.
    EXPECT_EQ(await(*controller, "fetchSummary('data.txt')"), "0|bundle data");
    EXPECT_EQ(js(*controller, "xhrSummary('data.txt')"), "0|bundle data");
    EXPECT_EQ(await(*controller, "imageSummary('dot.png')"), "loaded");
    // The documents directory lies outside the bundle, yet it belongs to the sandbox and may be
    // read by its plain file address.
    EXPECT_EQ(await(*controller, "fetchSummary('file://" + sandbox_.sandbox().documentsDirectory() +
                                     "/notes.txt')"),
              "0|sandbox notes");
    // The same file under the plugin's own scheme, where "persistent" leads to the documents
    // directory; this way the answer has status 200 instead of the 0 of a file address.
    EXPECT_EQ(await(*controller, "fetchSummary('qrlfile://localhost/persistent/notes.txt')"),
              "200|sandbox notes");
}

}  // namespace
