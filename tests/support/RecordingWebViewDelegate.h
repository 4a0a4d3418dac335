#pragma once
// A web-view delegate for engine tests: writes every event as a line ("decide <url>", "main
// <url>", "start", "finish", "fail <code>") and allows every navigation unless told otherwise.
// Main thread only, like the web view that calls it.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/WebViewDelegate.h"

namespace testing_support {

class RecordingWebViewDelegate : public Platform::WebViewDelegate {
  public:
    bool webViewShouldStartLoadWithRequest(Platform::WebView& webView,
                                           const Platform::URLRequest& request,
                                           Platform::NavigationType type) override {
        events.push_back("decide " + request.URL() + (inEvaluation ? " (inside evaluation)" : ""));
        navigationTypes.push_back(type);
        if (onDecision) onDecision(webView, request);
        return !refuse || !refuse(request);
    }
    void webViewWillStartMainFrameLoad(Platform::WebView&, const Platform::URLRequest& request,
                                       Platform::NavigationType) override {
        events.push_back("main " + request.URL());
    }
    void webViewDidStartLoad(Platform::WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(Platform::WebView&) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(Platform::WebView&,
                                     const Platform::PlatformError& error) override {
        events.push_back("fail " + std::to_string(error.code()));
        errors.push_back(error);
    }

    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    std::size_t finished() const { return count("finish"); }
    /// True once a load finished or failed.
    bool ended() const { return finished() + errors.size() > 0; }

    bool inEvaluation = false;
    std::vector<std::string> events;
    std::vector<Platform::NavigationType> navigationTypes;
    std::vector<Platform::PlatformError> errors;
    std::function<void(Platform::WebView&, const Platform::URLRequest&)> onDecision;
    std::function<bool(const Platform::URLRequest&)> refuse;
};

}  // namespace testing_support
