#pragma once
// A web view for tests that runs real JavaScript in-process on JavaScriptCore, without a
// display: a small page (window, document, location, timers, console, XMLHttpRequest; see
// JscWebView.js) with the bridge script BridgeScript/quorvel.js loaded into it.
//
// What the page does towards the outside reaches the test the way a web view reports it:
// - a navigation (a frame's src, location.href, location.hash) is recorded at once and given
//   to `onNavigation` on a later main-queue turn, after the script that asked for it has
//   returned — as WebKit delivers its navigation decisions. The answer is the decision: true
//   lets the address change (no other page is loaded), false refuses. Without a handler every
//   navigation is allowed;
// - an XMLHttpRequest reaches `onXhr` at send(), synchronously (a synchronous request is
//   answered before send() returns). Without a handler a request fails as a network error;
// - setTimeout/setInterval run on the installed MainQueue (`after`), console lines go to QRLLog
//   as "console.<level>: <text>".
// Needs an installed MainQueue (a ScopedManualMainQueue in tests). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/UI/WebView.h"

namespace Platform::Testing {

class JscWebView : public WebView {
  public:
    struct Options {
        std::string url = "file:///app/www/index.html";
        /// Ends in the controller number the way the system's user agent does.
        std::string userAgent =
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) (1)";
        /// document.readyState while the bridge script loads ("loading" delays "deviceready"
        /// until the page dispatches DOMContentLoaded).
        std::string readyState = "complete";
        bool loadBridgeScript = true;
    };

    struct XhrRequest {
        std::string method;
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;  // in the order they were set
        std::string body;
        /// The first header of that name (names compare case-insensitively).
        std::optional<std::string> header(std::string_view name) const;
    };

    struct XhrResponse {
        int status = 0;  // 0: the request failed (a network error)
        std::string body;
    };

    JscWebView();
    explicit JscWebView(Options options);
    ~JscWebView() override;
    JscWebView(const JscWebView&) = delete;
    JscWebView& operator=(const JscWebView&) = delete;

    /// The page's value as text: a string as it is, a number or boolean as String(value),
    /// anything else (undefined, null, an object, a thrown exception) the empty text. A thrown
    /// exception is logged ("JscWebView: uncaught exception: …") and kept in lastException().
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;

    /// The same, shorter, for tests.
    std::string evaluate(const std::string& script) {
        return stringByEvaluatingJavaScriptFromString(script);
    }
    /// JSON.stringify of the script's value (the empty text for undefined or an exception).
    std::string evaluateJSON(const std::string& script);
    /// Evaluates the file at `path` as a script; false when it cannot be read or throws.
    bool evaluateFile(const std::string& path);
    /// The report of the exception that ended the last evaluation, if it ended with one.
    const std::optional<std::string>& lastException() const { return lastException_; }

    /// A fresh page: a new JavaScript context with the page and (by the options) the bridge
    /// script. Timers and navigation decisions of the previous page are dropped.
    void loadPage();

    /// Every navigation the page asked for, in order, when it asked.
    const std::vector<std::string>& navigations() const { return navigations_; }
    /// Every XMLHttpRequest the page sent, in order.
    const std::vector<XhrRequest>& requests() const { return requests_; }

    /// The navigation decision (the controller's): true allows.
    std::function<bool(const std::string& url)> onNavigation;
    /// The answer to a request of the page.
    std::function<XhrResponse(const XhrRequest& request)> onXhr;

    static std::string bridgeScriptPath();

  private:
    struct Page;
    friend struct Page;

    Options options_;
    std::shared_ptr<Page> page_;  // owned; deferred tasks hold it weakly
    std::optional<std::string> lastException_;
    std::vector<std::string> navigations_;
    std::vector<XhrRequest> requests_;
};

}  // namespace Platform::Testing
