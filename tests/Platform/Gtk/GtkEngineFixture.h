/*
 * Gives each engine test a fresh environment, page table and web view, and turns the main queue
 * while the test waits. A request travels from the web view through a forwarder that lives as long
 * as the process to the current test's server, and the outcome lands in the recording delegate.
 * Tests fill the page table first, then load, spin until the delegate has seen an end, and read
 * the events. Nothing arrives unless the queue is spun.
 */
#pragma once
// What the engine tests of web views share: a page server on the "qrltest" scheme and a fixture
// with the shared engine environment, one web view and a delegate that records its events.
// Needs a display (the engine tests run under tools/with-display).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWebView.h"
#include "support/EngineEnvironment.h"
#include "support/RecordingWebViewDelegate.h"

namespace engine_testing {

using Platform::GlibMainQueue;
using Platform::GtkWebEngine;
using Platform::GtkWebView;
using Platform::NavigationType;
using Platform::PlatformError;
using Platform::URLRequest;
using Platform::URLSchemeResponse;
using Platform::URLSchemeTask;
using Platform::WebView;

inline std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

inline std::string pathOf(const std::string& url) {
    const auto start = url.find('/', url.find("://") + 3);
    return start == std::string::npos ? "/" : url.substr(start);
}

/// Serves "qrltest://host/…" from a table of pages; "/never" is kept unanswered.
class PageServer : public Platform::URLSchemeHandler {
  public:
    struct Page {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        URLSchemeResponse::HeaderFields extraHeaders;
    };

    void startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
        const auto path = pathOf(task->request().URL());
        served.push_back(path);
        userAgents.push_back(task->request().valueForHTTPHeaderField("User-Agent").value_or(""));
        // Runs after the request is recorded but before the table is read, so a test can still add
        // or change the page that is being asked for.
        if (onRequest) onRequest(path);
        if (path == "/never") {
            // Keeping the task holds the request open, so a test can act on a load that is still
            // under way.
            unanswered.push_back(task);
            return;
        }
        // Looks up with find() because operator[] would add an empty page with status 200 and hide
        // the missing one.
        const auto it = pages.find(path);
        if (it == pages.end()) {
            task->didFinishWithResponse(
                URLSchemeResponse(404, {{"Content-Type", "text/plain"}}, bytes("no such page")));
            return;
        }
        // A copy, so the content type is not added to the stored page again at each request.
        auto headers = it->second.extraHeaders;
        headers.emplace_back("Content-Type", it->second.contentType);
        task->didFinishWithResponse(
            URLSchemeResponse(it->second.status, headers, bytes(it->second.body)));
    }

    std::map<std::string, Page> pages;
    std::vector<std::string> served;
    std::vector<std::string> userAgents;
    std::vector<std::shared_ptr<URLSchemeTask>> unanswered;
    std::function<void(const std::string&)> onRequest;
};

using RecordingDelegate = testing_support::RecordingWebViewDelegate;

/// WebKit serves a scheme through one registration per process; it forwards to the test's server.
class ForwardingHandler : public Platform::URLSchemeHandler {
  public:
    void startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override {
        target->startURLSchemeTask(task);
    }
    // Must be set before the first request, since it is used unchecked; the fixture's SetUp points
    // it at the new server.
    std::shared_ptr<Platform::URLSchemeHandler> target;
};

// The statics register the forwarder once, with the engine of the first call. Later calls ignore
// `engine` and return the same forwarder, so only its target changes between tests.
inline ForwardingHandler& forwardQrltest(GtkWebEngine& engine) {
    static const auto forwarder = std::make_shared<ForwardingHandler>();
    static const bool registered = engine.registerURLSchemeHandler("qrltest", forwarder);
    EXPECT_TRUE(registered);
    return *forwarder;
}

class GtkEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked before anything is built; on failure the members stay null, which the resets in
        // TearDown accept.
        ASSERT_TRUE(testing_support::EngineEnvironment::displayAvailable())
            << "the engine tests need a display";
        environment_ = std::make_unique<testing_support::EngineEnvironment>();
        queue_ = &environment_->queue();
        engine_ = environment_->runtime().sharedEngine();
        server_ = std::make_shared<PageServer>();
        forwardQrltest(*engine_).target = server_;
        delegate_ = std::make_shared<RecordingDelegate>();
        webView_ = environment_->makeWebView(delegate_);
        ASSERT_TRUE(webView_);
    }

    void TearDown() override {
        // The view goes before the engine and the environment it came from. `queue_` points into
        // the environment and is not to be used after this.
        webView_.reset();
        engine_.reset();
        environment_.reset();
    }

    bool spinUntil(const std::function<bool()>& done, double seconds = 15) {
        return queue_->runUntil(done, seconds);
    }
    void spinFor(double seconds) {
        // A condition that never holds makes this wait the full time; use it to show that
        // something does not happen.
        queue_->runUntil([] { return false; }, seconds);
    }

    /// Loads `html` as qrltest://host/index.html and waits for its finish.
    void loadPage(const std::string& html) {
        // Replaces only the body, so a status or header that the test set for this page beforehand
        // stays in force.
        server_->pages["/index.html"].body = html;
        webView_->loadRequest(URLRequest("qrltest://host/index.html"));
        ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
        ASSERT_EQ(delegate_->count("finish"), 1u);
        // Drops the events of the load, so the test sees only what it causes itself. A failed
        // assertion above leaves this helper but not the calling test.
        delegate_->events.clear();
    }

    std::string eval(const std::string& script) {
        // Set only around the call, so the delegate finds it true if the web view calls back
        // during the evaluation.
        delegate_->inEvaluation = true;
        auto text = webView_->stringByEvaluatingJavaScriptFromString(script);
        delegate_->inEvaluation = false;
        return text;
    }

    std::unique_ptr<testing_support::EngineEnvironment> environment_;
    GlibMainQueue* queue_ = nullptr;  // the environment's
    std::shared_ptr<GtkWebEngine> engine_;
    std::shared_ptr<PageServer> server_;
    std::shared_ptr<GtkWebView> webView_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

}  // namespace engine_testing
