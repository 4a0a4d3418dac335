#pragma once
// What the engine tests share: a page server on the "qrltest" scheme, a delegate that records
// every web-view event, and a fixture with the GLib main queue, the WebKitGTK engine and one
// web view. Needs a display (the engine tests run under tools/with-display).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/GtkWebView.h"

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

inline std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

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
        if (onRequest) onRequest(path);
        if (path == "/never") {
            unanswered.push_back(task);
            return;
        }
        const auto it = pages.find(path);
        if (it == pages.end()) {
            task->didFinishWithResponse(URLSchemeResponse(404, {{"Content-Type", "text/plain"}}, bytes("no such page")));
            return;
        }
        auto headers = it->second.extraHeaders;
        headers.emplace_back("Content-Type", it->second.contentType);
        task->didFinishWithResponse(URLSchemeResponse(it->second.status, headers, bytes(it->second.body)));
    }

    std::map<std::string, Page> pages;
    std::vector<std::string> served;
    std::vector<std::string> userAgents;
    std::vector<std::shared_ptr<URLSchemeTask>> unanswered;
    std::function<void(const std::string&)> onRequest;
};

/// Writes every delegate event as a line; allows every navigation unless told otherwise.
class RecordingDelegate : public Platform::WebViewDelegate {
public:
    bool webViewShouldStartLoadWithRequest(WebView& webView, const URLRequest& request,
                                           NavigationType type) override {
        events.push_back("decide " + request.URL() + (inEvaluation ? " (inside evaluation)" : ""));
        navigationTypes.push_back(type);
        if (onDecision) onDecision(webView, request);
        return !refuse || !refuse(request);
    }
    void webViewWillStartMainFrameLoad(WebView&, const URLRequest& request, NavigationType) override {
        events.push_back("main " + request.URL());
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(WebView&, const PlatformError& error) override {
        events.push_back("fail " + std::to_string(error.code()));
        errors.push_back(error);
    }

    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    bool ended() const { return count("finish") + errors.size() > 0; }

    bool inEvaluation = false;
    std::vector<std::string> events;
    std::vector<NavigationType> navigationTypes;
    std::vector<PlatformError> errors;
    std::function<void(WebView&, const URLRequest&)> onDecision;
    std::function<bool(const URLRequest&)> refuse;
};

/// WebKit serves a scheme through one registration per process; it forwards to the test's server.
class ForwardingHandler : public Platform::URLSchemeHandler {
public:
    void startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override { target->startURLSchemeTask(task); }
    std::shared_ptr<Platform::URLSchemeHandler> target;
};

inline ForwardingHandler& forwardQrltest(GtkWebEngine& engine) {
    static const auto forwarder = std::make_shared<ForwardingHandler>();
    static const bool registered = engine.registerURLSchemeHandler("qrltest", forwarder);
    EXPECT_TRUE(registered);
    return *forwarder;
}

class GtkEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GtkWebEngine::initializeToolkit()) << "the engine tests need a display";
        queue_ = std::make_shared<GlibMainQueue>();
        Platform::MainQueue::install(queue_);
        GtkWebEngine::Options options;
        options.answersScriptDialogs = true;
        engine_ = std::make_shared<GtkWebEngine>(options);
        Platform::WebEngine::install(engine_);
        server_ = std::make_shared<PageServer>();
        forwardQrltest(*engine_).target = server_;
        webView_ = std::static_pointer_cast<GtkWebView>(engine_->createWebView());
        ASSERT_TRUE(webView_);
        delegate_ = std::make_shared<RecordingDelegate>();
        webView_->setDelegate(delegate_);
    }

    void TearDown() override {
        webView_.reset();
        Platform::WebEngine::setUserAgent(std::nullopt);
        Platform::WebEngine::install(nullptr);
        Platform::MainQueue::install(nullptr);
    }

    bool spinUntil(const std::function<bool()>& done, double seconds = 15) { return queue_->runUntil(done, seconds); }
    void spinFor(double seconds) { queue_->runUntil([] { return false; }, seconds); }

    /// Loads `html` as qrltest://host/index.html and waits for its finish.
    void loadPage(const std::string& html) {
        server_->pages["/index.html"].body = html;
        webView_->loadRequest(URLRequest("qrltest://host/index.html"));
        ASSERT_TRUE(spinUntil([&] { return delegate_->ended(); }));
        ASSERT_EQ(delegate_->count("finish"), 1u);
        delegate_->events.clear();
    }

    std::string eval(const std::string& script) {
        delegate_->inEvaluation = true;
        auto text = webView_->stringByEvaluatingJavaScriptFromString(script);
        delegate_->inEvaluation = false;
        return text;
    }

    std::shared_ptr<GlibMainQueue> queue_;
    std::shared_ptr<GtkWebEngine> engine_;
    std::shared_ptr<PageServer> server_;
    std::shared_ptr<GtkWebView> webView_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

}  // namespace engine_testing
