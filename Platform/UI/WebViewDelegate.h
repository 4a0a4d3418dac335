#pragma once
// What a web view tells the object that steers it: every navigation decision and the start,
// finish and failure of the main frame's loads. Called on the main thread. The web view refers
// to its delegate weakly.
#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/URLRequest.h"

namespace Platform {

class WebView;

/// Failures a web view reports itself, whatever engine runs underneath.
inline constexpr const char* kWebViewErrorDomain = "WebViewErrorDomain";
/// A load cut off because the process that ran the page ended.
inline constexpr long kWebViewErrorWebProcessEnded = 1;

/// Why the web view wants to load a request (the platform's values).
enum class NavigationType {
    linkClicked = 0,
    formSubmitted = 1,
    backForward = 2,
    reload = 3,
    formResubmitted = 4,
    other = 5,
};

class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;

    /// Asked before the web view loads `request` in any of its frames; false refuses the load.
    /// An engine that knows the frame fills the request's mainDocumentURL; one that does not
    /// (WebKitGTK) leaves it absent and reports the main frame's navigation a second time
    /// through webViewWillStartMainFrameLoad.
    virtual bool webViewShouldStartLoadWithRequest(WebView& webView, const URLRequest& request,
                                                   NavigationType navigationType) = 0;
    virtual void webViewDidStartLoad(WebView& webView) = 0;
    virtual void webViewDidFinishLoad(WebView& webView) = 0;
    virtual void webViewDidFailLoadWithError(WebView& webView, const PlatformError& error) = 0;

    /// The main frame starts loading `request` (allowed earlier by the decision above). Engines
    /// whose decisions leave the frame unknown call this just before webViewDidStartLoad, so
    /// what only concerns top-level navigations happens once per page and never for a frame.
    /// The default does nothing.
    virtual void webViewWillStartMainFrameLoad(WebView& webView, const URLRequest& request,
                                               NavigationType navigationType) {
        (void)webView, (void)request, (void)navigationType;
    }
    /// The main frame's load, started earlier, was redirected to `request` (its URL is the new
    /// one) before anything was committed. The default does nothing.
    virtual void webViewDidRedirectMainFrameLoad(WebView& webView, const URLRequest& request) {
        (void)webView, (void)request;
    }

    /// The process that runs the web view's pages ended (crashed, killed, out of memory). The
    /// page is gone: what it showed and its scripts' state are lost, and a load in progress
    /// was reported just before as failed with kWebViewErrorWebProcessEnded. The default does
    /// nothing.
    virtual void webViewWebContentProcessDidTerminate(WebView& webView) { (void)webView; }
};

}  // namespace Platform
