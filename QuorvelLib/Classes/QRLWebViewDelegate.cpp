/*
 * Stands between a web view and the delegate that decides navigations, and turns the engine's raw
 * load callbacks, which also arrive for frames inside a page, into one start and one finish per
 * tracked page load. An allowed top-level navigation sets the state to waiting for a load start;
 * the start, finish and failure callbacks then move it on, with a load count telling the page's
 * own load from those of its frames. Callbacks that don't fit the current state are logged or
 * dropped instead of being passed on. The state and the count are shared by all these steps
 * without a lock, so the callbacks assert the main thread.
 */
#include "QuorvelLib/Classes/QRLWebViewDelegate.h"

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UI/WebEngine.h"
#include "Platform/UI/WebView.h"

namespace {

// Without a '#', find gives npos and substr returns the whole text; "a.html#top" becomes "a.html".
std::string withoutFragment(const std::string& url) {
    return url.substr(0, url.find('#'));
}

constexpr long kCancelledCode = Platform::kURLErrorCancelled;

}  // namespace

// The link is weak, so the tracker does not keep its delegate alive. Callbacks lock it before use
// and must cope with null, as the delegate may already be gone.
QRLWebViewDelegate::QRLWebViewDelegate(const std::shared_ptr<Platform::WebViewDelegate>& delegate)
    : _delegate(delegate) {}

// Tells whether two requests name the same page, fragments aside. An absent request or an empty
// URL matches nothing, so a web view that has loaded nothing yet never counts as showing the
// requested page.
bool QRLWebViewDelegate::request(const std::optional<Platform::URLRequest>& request,
                                 const std::optional<Platform::URLRequest>& other) {
    if (!request || !other || request->URL().empty() || other->URL().empty()) return false;
    return withoutFragment(request->URL()) == withoutFragment(other->URL());
}

// Asks the document itself, so the answer does not depend on the tracker's state.
bool QRLWebViewDelegate::isPageLoaded(Platform::WebView& webView) {
    const auto readyState = webView.stringByEvaluatingJavaScriptFromString("document.readyState");
    return readyState == "loaded" || readyState == "complete";
}

std::string QRLWebViewDelegate::evalForCurrentURL(Platform::WebView& webView) {
    return webView.stringByEvaluatingJavaScriptFromString("location.href");
}

// Used for navigations inside a frame. The mail and telephone schemes pass before the engine is
// asked whether it can handle the request; without an engine all others are refused.
bool QRLWebViewDelegate::shouldLoadRequest(const Platform::URLRequest& request) {
    const auto scheme = request.scheme();
    if (scheme == "mailto" || scheme == "tel") return true;
    const auto* engine = Platform::WebEngine::shared();
    return engine && engine->canHandleRequest(request);
}

// The delegate decides first, and its refusal leaves the state untouched, so a refused navigation
// never counts as a started load. With the delegate gone every navigation is refused.
bool QRLWebViewDelegate::webViewShouldStartLoadWithRequest(
    Platform::WebView& webView, const Platform::URLRequest& request,
    Platform::NavigationType navigationType) {
    Platform::assertMainThread("QRLWebViewDelegate::webViewShouldStartLoadWithRequest");
    const auto delegate = _delegate.lock();
    if (!delegate || !delegate->webViewShouldStartLoadWithRequest(webView, request, navigationType))
        return false;

    // The engine does not say which frame navigates: the state steps wait for the main frame's
    // load start.
    if (!request.mainDocumentURL()) return true;

    // A frame's request carries the URL of the page around it as its main document, so the two
    // differ and the page's tracking is left alone.
    const bool isTopLevelNavigation = *request.mainDocumentURL() == request.URL();
    if (!isTopLevelNavigation) return shouldLoadRequest(request);

    // With "p.html" showing, a request for "p.html#a" matches here, but location.href is still
    // "p.html", so it passes untracked: no load start would follow, and the tracker would wait for
    // one in vain. The class name is needed because the parameter hides the method.
    if (QRLWebViewDelegate::request(request, webView.request())) {
        if (evalForCurrentURL(webView) != request.URL()) return true;  // a change of fragment only
        // The same URL again: a reload, tracked as a new page.
    }
    trackTopLevelNavigation(webView);
    return true;
}

void QRLWebViewDelegate::webViewWillStartMainFrameLoad(Platform::WebView& webView,
                                                       const Platform::URLRequest& request,
                                                       Platform::NavigationType navigationType) {
    Platform::assertMainThread("QRLWebViewDelegate::webViewWillStartMainFrameLoad");
    // A load the engine started is never a change of fragment only (those load nothing), so
    // the fragment check of the decision has nothing to tell here.
    trackTopLevelNavigation(webView);
    if (const auto delegate = _delegate.lock())
        delegate->webViewWillStartMainFrameLoad(webView, request, navigationType);
}

void QRLWebViewDelegate::webViewDidRedirectMainFrameLoad(Platform::WebView& webView,
                                                         const Platform::URLRequest& request) {
    Platform::assertMainThread("QRLWebViewDelegate::webViewDidRedirectMainFrameLoad");
    if (const auto delegate = _delegate.lock())
        delegate->webViewDidRedirectMainFrameLoad(webView, request);
}

// Prepares the state for a new top-level load. The count is cleared here, which also wipes the -1
// that a failed load leaves behind.
void QRLWebViewDelegate::trackTopLevelNavigation(Platform::WebView& webView) {
    switch (_state) {
        case STATE_IDLE:
        case STATE_IOS5_POLLING_FOR_LOAD_START:
        case STATE_CANCELLED:
            _loadCount = 0;
            _state = STATE_WAITING_FOR_LOAD_START;
            break;
        case STATE_WAITING_FOR_LOAD_FINISH:
            // A redirect of the page being loaded.
            if (_loadCount != 1)
                QRLLog("QRLWebViewDelegate: Detected redirect when loadCount=%ld", _loadCount);
            break;
        case STATE_WAITING_FOR_LOAD_START:
        case STATE_IOS5_POLLING_FOR_LOAD_FINISH: {
            // Saved before the state is overwritten, since the message must name the state that
            // was interrupted.
            const long previousState = _state;
            _loadCount = 0;
            // Set before the delegate hears of the failure, so that whatever the callback triggers
            // meets the state of the new navigation, not of the abandoned one.
            _state = STATE_WAITING_FOR_LOAD_START;
            const auto description =
                QRLFormat("QRLWebViewDelegate: Navigation started when state=%ld", previousState);
            QRLLog("%@", description);
            // The abandoned load still has to end for the controller (it holds the user-agent
            // lock).
            if (const auto delegate = _delegate.lock()) {
                const Platform::PlatformError error("QRLWebViewDelegate", 1, description);
                delegate->webViewDidFailLoadWithError(webView, error);
            }
            break;
        }
        default:
            break;
    }
}

// Only the page's own start reaches the delegate; later starts just raise the count. A page with
// one frame goes to 1, then 2; the first finish brings it back to 1 and the second ends the load.
void QRLWebViewDelegate::webViewDidStartLoad(Platform::WebView& webView) {
    Platform::assertMainThread("QRLWebViewDelegate::webViewDidStartLoad");
    const auto delegate = _delegate.lock();
    switch (_state) {
        case STATE_IDLE:
            // A load without a navigation decision (a history navigation): nothing to track.
            break;
        case STATE_WAITING_FOR_LOAD_START:
            if (_loadCount != 0)
                QRLLog("QRLWebViewDelegate: Unexpected loadCount in didStart. count=%ld",
                       _loadCount);
            _state = STATE_WAITING_FOR_LOAD_FINISH;
            _loadCount = 1;
            if (delegate) delegate->webViewDidStartLoad(webView);
            break;
        case STATE_WAITING_FOR_LOAD_FINISH:
            ++_loadCount;  // a frame inside the page
            break;
        // A load may go on after a cancellation. Cancelling at count 1 left 0, so this start makes
        // it 1 again and the next finish ends the page.
        case STATE_CANCELLED:
            _state = STATE_WAITING_FOR_LOAD_FINISH;
            ++_loadCount;
            if (delegate) delegate->webViewDidStartLoad(webView);
            break;
        default:
            QRLLog("QRLWebViewDelegate: Unexpected didStart with state=%ld loadCount=%ld", _state,
                   _loadCount);
            break;
    }
}

void QRLWebViewDelegate::webViewDidFinishLoad(Platform::WebView& webView) {
    Platform::assertMainThread("QRLWebViewDelegate::webViewDidFinishLoad");
    switch (_state) {
        case STATE_WAITING_FOR_LOAD_START:
            QRLLog("QRLWebViewDelegate: Unexpected didFinish while waiting for load start.");
            break;
        case STATE_WAITING_FOR_LOAD_FINISH:
            if (_loadCount == 1) {
                // The tracker is idle before the delegate is called, so a navigation begun from
                // that callback is tracked as a fresh one.
                _state = STATE_IDLE;
                _loadCount = 0;
                if (const auto delegate = _delegate.lock()) delegate->webViewDidFinishLoad(webView);
            } else {
                --_loadCount;
            }
            break;
        default:
            break;
    }
}

// A cancellation is reported but leads to the cancelled state, from which a new start is still
// followed; another error on the page's own load returns to idle. When no load is being waited
// for, the failure is dropped.
void QRLWebViewDelegate::webViewDidFailLoadWithError(Platform::WebView& webView,
                                                     const Platform::PlatformError& error) {
    Platform::assertMainThread("QRLWebViewDelegate::webViewDidFailLoadWithError");
    const bool cancelled = error.code() == kCancelledCode;
    const auto delegate = _delegate.lock();
    switch (_state) {
        case STATE_WAITING_FOR_LOAD_START:
            _state = cancelled ? STATE_CANCELLED : STATE_IDLE;
            if (delegate) delegate->webViewDidFailLoadWithError(webView, error);
            break;
        case STATE_WAITING_FOR_LOAD_FINISH:
            if (cancelled) {
                _state = STATE_CANCELLED;
                --_loadCount;
                if (delegate) delegate->webViewDidFailLoadWithError(webView, error);
            } else if (_loadCount == 1) {
                _state = STATE_IDLE;
                _loadCount = -1;
                if (delegate) delegate->webViewDidFailLoadWithError(webView, error);
            } else {
                _loadCount = -1;
            }
            break;
        default:
            break;
    }
}

// A load in progress is failed first and the end of the process is reported after it, because the
// delegate relies on that order to know that the load has already been dealt with. In the idle or
// cancelled state only the end of the process is reported.
void QRLWebViewDelegate::webViewWebContentProcessDidTerminate(Platform::WebView& webView) {
    Platform::assertMainThread("QRLWebViewDelegate::webViewWebContentProcessDidTerminate");
    const auto delegate = _delegate.lock();
    if (_state == STATE_WAITING_FOR_LOAD_START || _state == STATE_WAITING_FOR_LOAD_FINISH) {
        // Leaving the waiting state first means that a late finish or failure of the dead load is
        // ignored.
        _state = STATE_IDLE;
        _loadCount = -1;
        if (delegate)
            delegate->webViewDidFailLoadWithError(
                webView, Platform::PlatformError(Platform::kWebViewErrorDomain,
                                                 Platform::kWebViewErrorWebProcessEnded,
                                                 "The web content process ended."));
    }
    if (delegate) delegate->webViewWebContentProcessDidTerminate(webView);
}
