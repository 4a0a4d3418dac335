#pragma once
// The navigation tracker: sits between a web view and its controller as the web view's
// delegate. Every navigation decision goes to the controller first; the loads that belong to
// one top-level page are counted, so the controller hears exactly one start and one finish
// (or failure) per page, whatever frames and redirects the page has.
//
// Engines whose navigation decisions do not say which frame navigates (WebKitGTK) leave the
// request's mainDocumentURL absent: such decisions are only the controller's, and the
// tracker's state steps follow when the engine reports the main frame's load start
// (webViewWillStartMainFrameLoad). The detection of page changes by a planted token, which
// platforms before 6.0 needed, is not built: this platform reports history navigations
// itself, so the polling states 3 and 4 are never entered.
//
// Main thread only: the web view calls it there, and each callback asserts it.
#include <memory>
#include <optional>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/WebViewDelegate.h"

class QRLWebViewDelegate : public Platform::WebViewDelegate {
  public:
    /// The tracker's states; the numbers appear in log lines.
    enum State : long {
        STATE_IDLE = 0,
        STATE_WAITING_FOR_LOAD_START = 1,
        STATE_WAITING_FOR_LOAD_FINISH = 2,
        STATE_IOS5_POLLING_FOR_LOAD_START = 3,
        STATE_IOS5_POLLING_FOR_LOAD_FINISH = 4,
        STATE_CANCELLED = 5,
    };

    /// `delegate` (the controller) is held weakly and receives the filtered events.
    explicit QRLWebViewDelegate(const std::shared_ptr<Platform::WebViewDelegate>& delegate);

    bool webViewShouldStartLoadWithRequest(Platform::WebView& webView,
                                           const Platform::URLRequest& request,
                                           Platform::NavigationType navigationType) override;
    void webViewWillStartMainFrameLoad(Platform::WebView& webView,
                                       const Platform::URLRequest& request,
                                       Platform::NavigationType navigationType) override;
    /// Both main-frame reports go on to the delegate after the tracker's own steps, so what
    /// concerns top-level pages only (an address line, a start event) is told once per page
    /// and per redirect, never for a frame.
    void webViewDidRedirectMainFrameLoad(Platform::WebView& webView,
                                         const Platform::URLRequest& request) override;
    void webViewDidStartLoad(Platform::WebView& webView) override;
    void webViewDidFinishLoad(Platform::WebView& webView) override;
    void webViewDidFailLoadWithError(Platform::WebView& webView,
                                     const Platform::PlatformError& error) override;
    /// The page is gone with its process: a page load still open ends as failed (once), then
    /// the controller hears of the end.
    void webViewWebContentProcessDidTerminate(Platform::WebView& webView) override;

    /// Same request apart from fragments: false when either has no URL; otherwise the two
    /// URL texts compared up to their first "#".
    static bool request(
        const std::optional<Platform::URLRequest>& request,
        const std::optional<Platform::URLRequest>& isEqualToRequestAfterStrippingFragments);
    /// "document.readyState" is "loaded" or "complete".
    static bool isPageLoaded(Platform::WebView& webView);
    /// "location.href" of the page.
    static std::string evalForCurrentURL(Platform::WebView& webView);
    /// A sub-request may load: "mailto" and "tel" always, anything else when the web engine
    /// can load it at all.
    static bool shouldLoadRequest(const Platform::URLRequest& request);

    long state() const { return _state; }
    long loadCount() const { return _loadCount; }

  private:
    /// Steps of a top-level navigation: a new page, a redirect, or a navigation that
    /// interrupts a page still starting.
    void trackTopLevelNavigation(Platform::WebView& webView);

    std::weak_ptr<Platform::WebViewDelegate> _delegate;
    long _loadCount = -1;
    long _state = STATE_IDLE;
};
