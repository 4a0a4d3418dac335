#pragma once
// The in-app browser's screen: a web view with a toolbar (close, back and forward), an address
// line that shows the current URL or a status text, and an activity spinner, laid out by
// QRLInAppBrowserLayout. It loads pages under the user-agent lock, follows the current
// top-level URL, updates its controls as pages start, finish and fail, and passes every event of
// its web view on to its navigation delegate (the plugin), each right after its own handling.
//
// The navigation tracker sits between the web view and this screen, so starts, finishes and
// failures arrive once per page; the main frame's load start and its redirects arrive as their
// own events (never for a frame) and set `currentURL`.
//
// The user-agent lock: the screen asks for a token at its first navigateTo and keeps it until
// it closes or goes. While it waits, one request is kept (a later URL replaces it); a token that
// arrives after the screen closed or went is given back at once. The process-wide user agent is
// the screen's only while its own loadRequest runs: the main web view's is put back right after,
// so the page underneath never loads with the browser's agent.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebViewDelegate.h"
#include "Plugins/in-app-browser/QRLInAppBrowserLayout.h"
#include "Plugins/in-app-browser/QRLInAppBrowserOptions.h"
#include "QuorvelLib/Classes/QRLScreenOrientationDelegate.h"

namespace Platform {
class View;
class WebView;
}  // namespace Platform
class QRLWebViewDelegate;

class QRLInAppBrowserViewController : public Platform::ViewController,
                                      public Platform::WebViewDelegate,
                                      public QRLScreenOrientationDelegate {
  public:
    /// What the screen tells its navigation delegate besides the web view's events.
    class NavigationDelegate : public Platform::WebViewDelegate {
      public:
        /// The screen closed (called once, from close).
        virtual void browserExit() {}
    };

    /// How the screen's presentation would be animated; recorded (the presenter draws no
    /// transitions).
    enum class ModalTransitionStyle : long {
        coverVertical = 0,
        flipHorizontal = 1,
        crossDissolve = 2,
    };

    /// A new screen that loads with `userAgent` and puts `prevUserAgent` back afterwards; its
    /// parts are laid out for `options`. The web view is the installed engine's (none without
    /// an engine: the screen then loads nothing).
    static std::shared_ptr<QRLInAppBrowserViewController> initWithUserAgent(
        std::string userAgent, std::string prevUserAgent, QRLInAppBrowserOptions options);
    ~QRLInAppBrowserViewController() override;

    void setWebViewFrame(Platform::Rect frame);
    void setCloseButtonTitle(const std::string& title);
    void showLocationBar(bool show);
    void showToolBar(bool show, const std::string& toolbarPosition);

    long preferredStatusBarStyle() const { return 0; }
    bool prefersStatusBarHidden() const { return false; }

    /// Gives the lock back, forgets the current URL, tells the navigation delegate, and on a
    /// later turn takes the screen off the display.
    void close();
    bool isClosed() const { return closed_; }
    void navigateTo(const std::string& url);
    void goBack();
    void goForward();

    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    /// This platform has no status bar over the application.
    double getStatusBarOffset() const { return 0; }
    void rePositionViews();

    // The web view's events, through the navigation tracker.
    bool webViewShouldStartLoadWithRequest(Platform::WebView& webView,
                                           const Platform::URLRequest& request,
                                           Platform::NavigationType navigationType) override;
    void webViewWillStartMainFrameLoad(Platform::WebView& webView,
                                       const Platform::URLRequest& request,
                                       Platform::NavigationType navigationType) override;
    void webViewDidRedirectMainFrameLoad(Platform::WebView& webView,
                                         const Platform::URLRequest& request) override;
    void webViewDidStartLoad(Platform::WebView& webView) override;
    void webViewDidFinishLoad(Platform::WebView& webView) override;
    void webViewDidFailLoadWithError(Platform::WebView& webView,
                                     const Platform::PlatformError& error) override;

    // Rotation: the orientation delegate's answers, else any rotation and portrait.
    bool shouldAutorotate() override;
    unsigned long supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(long orientation) override;
    bool shouldAutorotate() const override;
    unsigned long supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(long orientation) const override;

    const std::shared_ptr<Platform::WebView>& webView() const { return webView_; }
    const std::optional<std::string>& currentURL() const { return currentURL_; }
    const QRLInAppBrowserOptions& browserOptions() const { return _browserOptions; }
    const QRLInAppBrowserLayout& layout() const { return layout_; }
    long userAgentLockToken() const { return _userAgentLockToken; }

    void setNavigationDelegate(const std::shared_ptr<NavigationDelegate>& delegate) {
        navigationDelegate_ = delegate;
    }
    std::shared_ptr<NavigationDelegate> navigationDelegate() const {
        return navigationDelegate_.lock();
    }
    void setOrientationDelegate(const std::shared_ptr<QRLScreenOrientationDelegate>& delegate) {
        orientationDelegate_ = delegate;
    }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

    // The controls, for tests and the presenter (named "iabWebView", "iabToolbar",
    // "iabCloseButton", "iabBackButton", "iabForwardButton", "iabAddressLabel", "iabSpinner").
    std::shared_ptr<Platform::View> addressLabel() const { return addressLabel_; }
    std::shared_ptr<Platform::View> closeButton() const { return closeButton_; }
    std::shared_ptr<Platform::View> backButton() const { return backButton_; }
    std::shared_ptr<Platform::View> forwardButton() const { return forwardButton_; }
    std::shared_ptr<Platform::View> spinner() const { return spinner_; }
    std::shared_ptr<Platform::View> toolbar() const { return toolbar_; }

    QRLInAppBrowserViewController(std::string userAgent, std::string prevUserAgent,
                                  QRLInAppBrowserOptions options);

  private:
    void createViews();
    /// Puts every control at the layout's frame.
    void applyLayout();
    void layOutToolbarItems();
    void updateButtons();
    void setSpinning(bool spinning);
    /// Loads `request` with the screen's user agent, then puts the main web view's back.
    void load(const Platform::URLRequest& request);
    void lockGranted(long token);
    void releaseLock();

    std::string _userAgent;
    std::string _prevUserAgent;
    long _userAgentLockToken = 0;
    QRLInAppBrowserOptions _browserOptions;
    std::shared_ptr<QRLWebViewDelegate> _webViewDelegate;  // owned; the web view holds it weakly
    std::optional<std::string> currentURL_;
    std::shared_ptr<Platform::WebView> webView_;  // owned
    std::shared_ptr<Platform::View> webViewHost_, closeButton_, addressLabel_, backButton_,
        forwardButton_, spinner_, toolbar_;  // owned by the screen's view
    std::weak_ptr<QRLScreenOrientationDelegate> orientationDelegate_;
    std::weak_ptr<NavigationDelegate> navigationDelegate_;
    QRLInAppBrowserLayout layout_;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
    std::optional<Platform::URLRequest> waitingRequest_;  // kept while the lock is awaited
    bool waitingForLock_ = false;
    bool closed_ = false;
};
