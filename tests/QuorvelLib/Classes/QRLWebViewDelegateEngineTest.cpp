// The navigation tracker between the real WebKitGTK web view and a controller.
#include "QuorvelLib/Classes/QRLWebViewDelegate.h"

#include <gtest/gtest.h>

#include "tests/Platform/Gtk/GtkEngineFixture.h"

namespace {

using namespace engine_testing;

// Puts the tracker between the web view and a recording delegate standing in for the controller,
// so a test can compare what the engine did with what the tracker passed on.
class QRLWebViewDelegateEngineTest : public GtkEngineTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the web view used below belongs to it.
        GtkEngineTest::SetUp();
        controller_ = std::make_shared<RecordingDelegate>();
        tracker_ = std::make_shared<QRLWebViewDelegate>(controller_);
        webView_->setDelegate(tracker_);
    }

    // Leaves out the decide entries, which are also recorded for frames and fragment links, so
    // that only page-level events are compared in order.
    std::vector<std::string> pageEvents() const {
        std::vector<std::string> events;
        for (const auto& e : controller_->events)
            if (e.rfind("decide", 0) != 0) events.push_back(e);
        return events;
    }

    std::shared_ptr<RecordingDelegate> controller_;
    std::shared_ptr<QRLWebViewDelegate> tracker_;
};

TEST_F(QRLWebViewDelegateEngineTest, PageWithFramesStartsAndFinishesOnce) {
    server_->pages["/a.html"].body = "<p>a</p>";
    server_->pages["/index.html"].body =
        "<iframe src='/a.html'></iframe><iframe src='/a.html'></iframe>";
    webView_->loadRequest(URLRequest("qrltest://host/index.html"));
    ASSERT_TRUE(spinUntil([&] { return controller_->ended(); }));
    // Keeps the event loop running after the page has ended, so that a surplus start or finish
    // from a frame would still arrive and fail the comparison.
    spinFor(0.3);
    // The main frame's start is passed on once, the frames' never.
    EXPECT_EQ(pageEvents(),
              (std::vector<std::string>{"main qrltest://host/index.html", "start", "finish"}));
    // Both frames were put to the delegate for a decision, so their absence from the page events
    // is the tracker's doing.
    EXPECT_EQ(controller_->count("decide qrltest://host/a.html"), 2u);
    EXPECT_EQ(tracker_->state(), QRLWebViewDelegate::STATE_IDLE);
}

TEST_F(QRLWebViewDelegateEngineTest, ReloadAndNewerNavigationEachMakeANewPage) {
    server_->pages["/index.html"].body = "<p>one</p>";
    server_->pages["/second.html"].body = "<p>two</p>";
    webView_->loadRequest(URLRequest("qrltest://host/index.html"));
    ASSERT_TRUE(spinUntil([&] { return controller_->count("finish") == 1; }));
    webView_->reload();
    // The count is cumulative, so 2 means that the reload has finished as well.
    ASSERT_TRUE(spinUntil([&] { return controller_->count("finish") == 2; }));

    // A page that never arrives, replaced by another: the first fails as cancelled (-999) and
    // the second is a page of its own.
    webView_->loadRequest(URLRequest("qrltest://host/never"));
    // Waits until the server holds the request, so the next load interrupts a navigation that is
    // truly under way.
    ASSERT_TRUE(spinUntil([&] { return !server_->unanswered.empty(); }));
    webView_->loadRequest(URLRequest("qrltest://host/second.html"));
    ASSERT_TRUE(spinUntil([&] { return controller_->count("finish") == 3; }));
    spinFor(0.2);
    EXPECT_EQ(pageEvents(),
              (std::vector<std::string>{"main qrltest://host/index.html", "start", "finish",
                                        "main qrltest://host/index.html", "start", "finish",
                                        "main qrltest://host/never", "start", "fail -999",
                                        "main qrltest://host/second.html", "start", "finish"}));
}

TEST_F(QRLWebViewDelegateEngineTest, FragmentNavigationIsNotAPage) {
    server_->pages["/index.html"].body = "<a id='l' href='#below'>down</a><p id='below'>below</p>";
    webView_->loadRequest(URLRequest("qrltest://host/index.html"));
    ASSERT_TRUE(spinUntil([&] { return controller_->count("finish") == 1; }));
    webView_->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
    // Waits for the decision because a jump within the page is expected to bring no finish event
    // to wait for.
    ASSERT_TRUE(spinUntil(
        [&] { return controller_->count("decide qrltest://host/index.html#below") == 1; }));
    spinFor(0.3);
    EXPECT_EQ(pageEvents(),
              (std::vector<std::string>{"main qrltest://host/index.html", "start", "finish"}));
    // Proves that the click did navigate, so the unchanged event list is not just the result of a
    // link that did nothing.
    EXPECT_EQ(webView_->stringByEvaluatingJavaScriptFromString("location.hash"), "#below");
}

}  // namespace
