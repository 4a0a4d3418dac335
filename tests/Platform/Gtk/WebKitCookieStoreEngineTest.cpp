// The cookie store our connections share with the web views is WebKit's: a cookie a transfer's
// server sets is sent by the web view, and a cookie set for the web view is sent by a transfer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Gtk/GtkEngineFixture.h"
#include "Platform/Gtk/WebKitCookieStore.h"
#include "Platform/Net/CookieStore.h"
#include "Platform/Net/LocalHttpServer.h"
#include "Platform/Net/URLConnection.h"
#include "Platform/Net/URLConnectionDelegate.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/EngineEnvironment.h"

using namespace engine_testing;

namespace {

// Success and failure raise the same flag, so a failed transfer ends the wait too; it is the
// cookies checked afterwards that show whether it worked.
class EndDelegate : public Platform::URLConnectionDelegate {
  public:
    void connectionDidFinishLoading(Platform::URLConnection&) override { ended = true; }
    void connectionDidFailWithError(Platform::URLConnection&,
                                    const Platform::PlatformError&) override {
        ended = true;
    }
    // Set by the connection's callbacks and polled by the predicate in transfer() while the main
    // loop turns, hence atomic.
    std::atomic<bool> ended{false};
};

// Holds the engine environment, one web view and the queue for transfers. The two helpers drive
// the same main loop, one for a connection and one for a page load, so a test can alternate
// between them.
class WebKitCookieStoreEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs;
        // resetting pointers that are still null does nothing.
        ASSERT_TRUE(testing_support::EngineEnvironment::displayAvailable())
            << "the engine tests need a display";
        // A website-data folder of its own, so the session starts without cookies.
        environment_ = std::make_unique<testing_support::EngineEnvironment>();
        queue_ = &environment_->queue();
        // Without this check the test could run against some other installed store and say nothing
        // about WebKit's.
        ASSERT_TRUE(
            dynamic_cast<Platform::WebKitCookieStore*>(Platform::CookieStore::shared().get()))
            << "the runtime installs WebKit's store";
        webView_ = environment_->makeWebView(delegate_);
        ASSERT_TRUE(webView_);
    }
    void TearDown() override {
        // The view goes before the environment that made it. queue_ belongs to the environment and
        // must not be used after this.
        webView_.reset();
        environment_.reset();
    }

    // Runs a connection to its end while the main loop turns (WebKit answers there).
    void transfer(const std::string& url) {
        auto delegate = std::make_shared<EndDelegate>();
        Platform::URLConnection::connectionWithRequest(Platform::MutableURLRequest(url), delegate,
                                                       operations_);
        // A failed ASSERT leaves only transfer(), not the test that called it.
        ASSERT_TRUE(queue_->runUntil([&] { return delegate->ended.load(); }, 15));
        // The predicate is never true, so the loop turns for the whole 0.2 and the result is of no
        // interest.
        queue_->runUntil([] { return false; }, 0.2);  // the cookies it was given reach WebKit
    }

    // One delegate serves all loads of the view, so the records of an earlier load are cleared
    // before the next begins.
    std::string loadAndRead(const std::string& url) {
        delegate_->events.clear();
        delegate_->errors.clear();
        webView_->loadRequest(URLRequest(url));
        // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
        EXPECT_TRUE(queue_->runUntil([&] { return delegate_->ended(); }, 15));
        return webView_->stringByEvaluatingJavaScriptFromString(
            "document.body ? document.body.textContent : ''");
    }

    std::unique_ptr<testing_support::EngineEnvironment> environment_;
    GlibMainQueue* queue_ = nullptr;  // the environment's
    std::shared_ptr<WebView> webView_;
    // Made with the fixture object, so it is already there when SetUp hands it to the web view.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<Platform::OperationQueue> operations_ =
        std::make_shared<Platform::OperationQueue>();
};

}  // namespace

TEST_F(WebKitCookieStoreEngineTest, TransfersAndWebViewsShareOneCookieStore) {
    net_testing::LocalHttpServer http;
    std::mutex mutex;
    std::vector<std::string> seen;
    http.server().Get("/set-by-transfer", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "fromTransfer=1; Path=/; Max-Age=600");
        res.set_content("set", "text/plain");
    });
    http.server().Get("/set-by-page", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "fromPage=2; Path=/; Max-Age=600");
        res.set_content("<html><body>page</body></html>", "text/html");
    });
    http.server().Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // The handler runs on a server thread, so the list is locked. The same header also goes
        // into the page, where loadAndRead() picks it up.
        seen.push_back(req.get_header_value("Cookie"));
        res.set_content("<html><body>" + req.get_header_value("Cookie") + "</body></html>",
                        "text/html");
    });
    http.start();

    transfer(http.url("/set-by-transfer"));
    EXPECT_EQ(loadAndRead(http.url("/echo")), "fromTransfer=1");

    // Loaded only for its Set-Cookie header; the page text is ignored.
    loadAndRead(http.url("/set-by-page"));
    transfer(http.url("/echo"));
    std::lock_guard lock(mutex);
    // Two requests reached /echo: the web view's first, then the transfer's, which is back().
    ASSERT_EQ(seen.size(), 2u);
    // Searched for one by one, so the order of the two cookies in the header does not matter.
    EXPECT_NE(seen.back().find("fromPage=2"), std::string::npos);
    EXPECT_NE(seen.back().find("fromTransfer=1"), std::string::npos);
}
