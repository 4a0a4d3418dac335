/*
 * Runs the browser screen: builds its views, loads pages in its own web view and passes that web
 * view's events on to the navigation delegate. Frames live in layout_; methods change that record
 * first, and applyLayout copies it to the views. A load needs the user-agent lock, so navigateTo
 * keeps the request until lockGranted brings the token, and load sets the agent around the
 * request. The token is then kept for further loads. close ends the screen once: closed_ stops
 * later navigation, and the dismissal is started after the delegate has heard of the exit.
 */
#include "Plugins/in-app-browser/QRLInAppBrowserViewController.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/LocalizedStrings.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/UI/View.h"
#include "Platform/UI/WebEngine.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLWebViewDelegate.h"

using Platform::Rect;
using Platform::View;

namespace {

std::string localized(const std::string& key) {
    return Platform::LocalizedStrings::localizedStringForKey(Platform::Bundle::mainBundle(), key);
}

// Views start with an empty frame; applyLayout gives them their place at the end of createViews.
std::shared_ptr<View> namedView(const char* name, View::Kind kind) {
    auto view = View::make({}, kind);
    view->setName(name);
    return view;
}

void place(View& view, const QRLInAppBrowserLayout::Part& part) {
    view.setFrame(part.frame);
    view.setHidden(part.hidden);
}

/// A number of points as the platform prints it: no fraction when there is none.
std::string pointsText(double value) {
    // The round trip through an integer tells whether there is a fraction: 415 comes back equal
    // and prints as "415", while 415.5 comes back as 415 and takes the "%f" form.
    const auto whole = static_cast<long long>(value);
    if (static_cast<double>(whole) == value) return std::to_string(whole);
    return QRLFormat("%f", value);
}

/// "{{x, y}, {width, height}}", the platform's text of a rectangle.
std::string rectText(Rect rect) {
    return "{{" + pointsText(rect.x) + ", " + pointsText(rect.y) + "}, {" + pointsText(rect.width) +
           ", " + pointsText(rect.height) + "}}";
}

constexpr double kButtonWidth = 44;
constexpr double kCloseButtonWidth = 88;
constexpr double kToolbarInset = 6;

}  // namespace

QRLInAppBrowserViewController::QRLInAppBrowserViewController(std::string userAgent,
                                                             std::string prevUserAgent,
                                                             QRLInAppBrowserOptions options)
    : _userAgent(std::move(userAgent)),
      _prevUserAgent(std::move(prevUserAgent)),
      _browserOptions(std::move(options)) {}

// The screen has to be owned by a shared_ptr before its views are made, because createViews calls
// shared_from_this; that is why the constructor only stores its arguments. The web-view delegate
// must also exist by then, since createViews hands it to the web view.
std::shared_ptr<QRLInAppBrowserViewController> QRLInAppBrowserViewController::initWithUserAgent(
    std::string userAgent, std::string prevUserAgent, QRLInAppBrowserOptions options) {
    Platform::assertMainThread("QRLInAppBrowserViewController::initWithUserAgent");
    auto screen = std::make_shared<QRLInAppBrowserViewController>(
        std::move(userAgent), std::move(prevUserAgent), std::move(options));
    screen->_webViewDelegate = std::make_shared<QRLWebViewDelegate>(
        std::static_pointer_cast<Platform::WebViewDelegate>(screen));
    screen->createViews();
    return screen;
}

QRLInAppBrowserViewController::~QRLInAppBrowserViewController() {
    // Detached first, so that the web view sends no further event towards a screen that is being
    // destroyed.
    if (webView_) webView_->setDelegate(nullptr);
    // A screen that goes without closing still gives its token back.
    releaseLock();
}

void QRLInAppBrowserViewController::createViews() {
    const auto root = view();
    const Rect bounds = root->bounds();
    layout_ = QRLInAppBrowserLayout::createViews(bounds, _browserOptions.location,
                                                 _browserOptions.toolbarAtTop());

    // Without an engine webView_ stays empty. The screen is still built and can be shown and
    // closed, which is why the other methods test webView_ before they use it.
    if (auto* engine = Platform::WebEngine::shared()) webView_ = engine->createWebView();
    webViewHost_ = namedView("iabWebView", View::Kind::webView);
    webViewHost_->setBackgroundColor(Platform::Color{1, 1, 1, 1});
    if (webView_) {
        webViewHost_->setWebView(webView_);
        webView_->setDelegate(_webViewDelegate);
        webView_->setScalesPageToFit(false);
    }

    spinner_ = namedView("iabSpinner", View::Kind::activityIndicator);

    closeButton_ = namedView("iabCloseButton", View::Kind::button);
    closeButton_->setText(localized("Done"));
    // The screen owns the buttons and the buttons own their actions, so a strong pointer in an
    // action would form a cycle and keep the screen alive for good.
    const std::weak_ptr<QRLInAppBrowserViewController> weakSelf =
        std::static_pointer_cast<QRLInAppBrowserViewController>(shared_from_this());
    closeButton_->setAction([weakSelf] {
        if (auto self = weakSelf.lock()) self->close();
    });
    forwardButton_ = namedView("iabForwardButton", View::Kind::button);
    forwardButton_->setText(localized("►"));
    forwardButton_->setAction([weakSelf] {
        if (auto self = weakSelf.lock()) self->goForward();
    });
    backButton_ = namedView("iabBackButton", View::Kind::button);
    backButton_->setText(localized("◄"));
    backButton_->setAction([weakSelf] {
        if (auto self = weakSelf.lock()) self->goBack();
    });

    toolbar_ = namedView("iabToolbar", View::Kind::plain);
    toolbar_->setBackgroundColor(Platform::Color{0, 0, 0, 1});  // black bar style
    // As subviews of the toolbar the buttons move and hide with it, and their frames are counted
    // from its corner.
    for (const auto& item : {closeButton_, backButton_, forwardButton_}) toolbar_->addSubview(item);

    addressLabel_ = namedView("iabAddressLabel", View::Kind::label);
    addressLabel_->setText(localized("Loading..."));
    addressLabel_->setTextAlignment(View::TextAlignment::left);

    root->setBackgroundColor(Platform::Color{0.5, 0.5, 0.5, 1});  // gray
    root->addSubview(webViewHost_);
    root->addSubview(toolbar_);
    root->addSubview(addressLabel_);
    root->addSubview(spinner_);
    // Comes last because applyLayout dereferences all the views made above.
    applyLayout();
}

// Overwrites the frame and hidden flag of the four placed views with the record's. A change made
// to a view alone is lost at the next call, so lasting changes go into layout_.
void QRLInAppBrowserViewController::applyLayout() {
    place(*webViewHost_, layout_.webView);
    place(*toolbar_, layout_.toolbar);
    place(*addressLabel_, layout_.addressLabel);
    place(*spinner_, layout_.spinner);
    layOutToolbarItems();
}

void QRLInAppBrowserViewController::layOutToolbarItems() {
    // Close at the left, then the flexible space, then back, 20 points, forward.
    const double width = layout_.toolbar.frame.width;
    const double height = QRLInAppBrowserLayout::kToolbarHeight;
    closeButton_->setFrame({kToolbarInset, 0, kCloseButtonWidth, height});
    // Positions are counted back from the right edge. In a toolbar 320 points wide forward starts
    // at 270 and back at 206, while close covers 6 to 94 at the left.
    const double forwardX = width - kToolbarInset - kButtonWidth;
    forwardButton_->setFrame({forwardX, 0, kButtonWidth, height});
    backButton_->setFrame({forwardX - QRLInAppBrowserLayout::kBackForwardSpace - kButtonWidth, 0,
                           kButtonWidth, height});
}

void QRLInAppBrowserViewController::setWebViewFrame(Rect frame) {
    QRLLog("Setting the WebView's frame to %@", rectText(frame));
    // Stored in the record as well, so the next applyLayout keeps this frame; it lasts until a
    // show, hide, reposition or resize works out another.
    layout_.webView.frame = frame;
    place(*webViewHost_, layout_.webView);
}

void QRLInAppBrowserViewController::setCloseButtonTitle(const std::string& title) {
    // The button keeps its fixed width of 88 points whatever the length of the title.
    closeButton_->setText(title);
}

void QRLInAppBrowserViewController::showLocationBar(bool show) {
    layout_.showLocationBar(show);
    applyLayout();
}

void QRLInAppBrowserViewController::showToolBar(bool show, const std::string& toolbarPosition) {
    layout_.showToolBar(show, toolbarPosition == "top");
    applyLayout();
}

void QRLInAppBrowserViewController::viewWillAppear(bool animated) {
    // Done on each appearance, because the status bar offset is asked for anew and may have
    // changed since the last one.
    rePositionViews();
    ViewController::viewWillAppear(animated);
}

void QRLInAppBrowserViewController::viewWillLayoutSubviews() {
    const Rect bounds = view()->bounds();
    // Only the size is compared, as the record's bounds start at 0. Layout passes that leave the
    // size alone end here.
    if (bounds.width == layout_.bounds.width && bounds.height == layout_.bounds.height) return;
    if (layout_.bounds.width > 0 && layout_.bounds.height > 0) {
        layout_.resize(bounds);
    } else {
        // Made before the screen knew its size: nothing to scale from, so the parts are laid out
        // anew for the size, with what is shown and hidden kept.
        const bool location = !layout_.addressLabel.hidden, toolbar = !layout_.toolbar.hidden;
        const bool spinning = !layout_.spinner.hidden;
        layout_ = QRLInAppBrowserLayout::createViews(bounds, _browserOptions.location,
                                                     _browserOptions.toolbarAtTop());
        // A new layout shows both parts, so these two calls act only on a part that was hidden
        // before. With the address line hidden and the toolbar shown, a view 480 points high ends
        // with a page of 436.
        layout_.showLocationBar(location);
        layout_.showToolBar(toolbar, _browserOptions.toolbarAtTop());
        layout_.spinner.hidden = !spinning;
    }
    applyLayout();
}

void QRLInAppBrowserViewController::rePositionViews() {
    layout_.rePositionViews(_browserOptions.toolbarAtTop(), getStatusBarOffset());
    applyLayout();
}

// --- Loading ------------------------------------------------------------------------------------
void QRLInAppBrowserViewController::navigateTo(const std::string& url) {
    Platform::assertMainThread("QRLInAppBrowserViewController::navigateTo");
    if (closed_) return;
    const Platform::URLRequest request(url);
    // A token already held from an earlier load is used again, so only the first load has to wait.
    if (_userAgentLockToken != 0) {
        load(request);
        return;
    }
    waitingRequest_ = request;  // a later URL replaces one still waiting
    if (waitingForLock_) return;
    // Set, like waitingRequest_, before the lock is asked for, so that lockGranted finds both in
    // place even if it is called during acquireLock. It also keeps a second navigateTo from
    // queuing for a second token.
    waitingForLock_ = true;
    // Held weakly so that waiting for the lock does not keep a discarded screen alive.
    const std::weak_ptr<QRLInAppBrowserViewController> weakSelf =
        std::static_pointer_cast<QRLInAppBrowserViewController>(shared_from_this());
    QRLUserAgentUtil::acquireLock([weakSelf](long token) {
        const auto self = weakSelf.lock();
        if (!self) {
            QRLUserAgentUtil::releaseLock(token);  // nobody to load for
            return;
        }
        self->lockGranted(token);
    });
}

// Second half of navigateTo. If the screen was closed during the wait, the token goes straight
// back and is never stored; otherwise it is stored before load, which passes it to setUserAgent.
void QRLInAppBrowserViewController::lockGranted(long token) {
    waitingForLock_ = false;
    if (closed_) {
        QRLUserAgentUtil::releaseLock(token);
        waitingRequest_.reset();
        return;
    }
    _userAgentLockToken = token;
    if (!waitingRequest_) return;
    // Taken out and cleared before loading, so that the same request is not found waiting again.
    const auto request = std::move(*waitingRequest_);
    waitingRequest_.reset();
    load(request);
}

void QRLInAppBrowserViewController::load(const Platform::URLRequest& request) {
    if (!webView_) return;
    // Has to come before loadRequest, which picks up the agent set at that moment.
    QRLUserAgentUtil::setUserAgent(_userAgent, _userAgentLockToken);
    webView_->loadRequest(request);
    // The web view took the agent for this load; the next load of any other view takes the
    // main web view's again.
    if (_userAgentLockToken != 0)
        QRLUserAgentUtil::setUserAgent(_prevUserAgent, _userAgentLockToken);
}

void QRLInAppBrowserViewController::releaseLock() {
    if (_userAgentLockToken != 0) QRLUserAgentUtil::releaseLock(_userAgentLockToken);
}

void QRLInAppBrowserViewController::goBack() {
    // Moves through the web view's own history and does not pass through load, so the user agent
    // is not set again here. The same goes for goForward.
    if (webView_) webView_->goBack();
}

void QRLInAppBrowserViewController::goForward() {
    if (webView_) webView_->goForward();
}

// Safe to call again only because of closed_, which is set before anything else: a delegate that
// calls close from browserExit returns at once, and main-frame reports caused by stopLoading are
// dropped. The caller must hold a shared pointer throughout, since shared_from_this is used after
// browserExit, where the delegate may let go of its own.
void QRLInAppBrowserViewController::close() {
    Platform::assertMainThread("QRLInAppBrowserViewController::close");
    if (closed_) return;
    closed_ = true;
    waitingRequest_.reset();
    releaseLock();
    currentURL_.reset();
    if (webView_) webView_->stopLoading();
    if (const auto delegate = navigationDelegate()) delegate->browserExit();

    const std::weak_ptr<QRLInAppBrowserViewController> weakSelf =
        std::static_pointer_cast<QRLInAppBrowserViewController>(shared_from_this());
    // The presenter is looked up when this runs, not when it is queued, so a screen that has gone
    // or is not presented by then needs no dismissal.
    auto dismiss = [weakSelf] {
        const auto self = weakSelf.lock();
        if (!self) return;
        if (const auto presenting = self->presentingViewController())
            presenting->dismissViewControllerAnimated(true, nullptr);
    };
    // With a main queue the dismissal waits until the current call has returned; without one it
    // runs before close returns.
    if (Platform::MainQueue::isInstalled())
        Platform::MainQueue::shared().async(std::move(dismiss));
    else
        dismiss();
}

// --- Web-view events ----------------------------------------------------------------------------
void QRLInAppBrowserViewController::updateButtons() {
    // Asked again at the start, end and failure of a load, because each of these can change the
    // history. Without a web view both buttons are off.
    backButton_->setEnabled(webView_ && webView_->canGoBack());
    forwardButton_->setEnabled(webView_ && webView_->canGoForward());
}

void QRLInAppBrowserViewController::setSpinning(bool spinning) {
    // The record is changed along with the view; otherwise the next applyLayout would bring back
    // the old state, for example on a rotation during a load.
    layout_.spinner.hidden = !spinning;  // hides when stopped
    spinner_->setHidden(!spinning);
}

bool QRLInAppBrowserViewController::webViewShouldStartLoadWithRequest(
    Platform::WebView& webView, const Platform::URLRequest& request,
    Platform::NavigationType navigationType) {
    // Engines that know the frame say so here; the others report the main frame separately.
    if (request.mainDocumentURL() && *request.mainDocumentURL() == request.URL())
        currentURL_ = request.URL();
    // With no delegate every load goes ahead; otherwise the delegate's answer is returned as it
    // is.
    const auto delegate = navigationDelegate();
    return !delegate ||
           delegate->webViewShouldStartLoadWithRequest(webView, request, navigationType);
}

void QRLInAppBrowserViewController::webViewWillStartMainFrameLoad(
    Platform::WebView& webView, const Platform::URLRequest& request,
    Platform::NavigationType navigationType) {
    // close has cleared currentURL_ and reported the exit. A late report would fill the address
    // again and send the delegate an event after its last one.
    if (closed_) return;
    currentURL_ = request.URL();
    if (const auto delegate = navigationDelegate())
        delegate->webViewWillStartMainFrameLoad(webView, request, navigationType);
}

void QRLInAppBrowserViewController::webViewDidRedirectMainFrameLoad(
    Platform::WebView& webView, const Platform::URLRequest& request) {
    if (closed_) return;
    // Replaces the address the load started with, so webViewDidFinishLoad shows where the redirect
    // led.
    currentURL_ = request.URL();
    if (const auto delegate = navigationDelegate())
        delegate->webViewDidRedirectMainFrameLoad(webView, request);
}

void QRLInAppBrowserViewController::webViewDidStartLoad(Platform::WebView& webView) {
    addressLabel_->setText(localized("Loading..."));
    updateButtons();
    setSpinning(true);
    // The delegate comes last here and in the finish and failure events, so it sees a screen
    // already up to date, and nothing of the screen is touched after it returns.
    if (const auto delegate = navigationDelegate()) delegate->webViewDidStartLoad(webView);
}

void QRLInAppBrowserViewController::webViewDidFinishLoad(Platform::WebView& webView) {
    // Blank when no main-frame address is known, as after close.
    addressLabel_->setText(currentURL_.value_or(std::string()));
    updateButtons();
    setSpinning(false);
    // A document without a body (a PDF) keeps no page scripts: the main web view's agent is
    // put back for whatever loads next.
    if (_userAgentLockToken != 0 &&
        webView.stringByEvaluatingJavaScriptFromString("document.body==null") == "true")
        QRLUserAgentUtil::setUserAgent(_prevUserAgent, _userAgentLockToken);
    if (const auto delegate = navigationDelegate()) delegate->webViewDidFinishLoad(webView);
}

void QRLInAppBrowserViewController::webViewDidFailLoadWithError(
    Platform::WebView& webView, const Platform::PlatformError& error) {
    QRLLog("webView:didFailLoadWithError - %ld: %@", error.code(), error.localizedDescription());
    updateButtons();
    setSpinning(false);
    // Takes the place of the address in the label only; currentURL_ keeps the address that failed.
    addressLabel_->setText(localized("Load Error"));
    if (const auto delegate = navigationDelegate())
        delegate->webViewDidFailLoadWithError(webView, error);
}

// --- Rotation -----------------------------------------------------------------------------------
bool QRLInAppBrowserViewController::shouldAutorotate() {
    const auto delegate = orientationDelegate_.lock();
    return delegate ? delegate->shouldAutorotate() : true;
}

unsigned long QRLInAppBrowserViewController::supportedInterfaceOrientations() {
    const auto delegate = orientationDelegate_.lock();
    return delegate ? delegate->supportedInterfaceOrientations()
                    : Platform::interfaceOrientationMask(Platform::UIInterfaceOrientationPortrait);
}

bool QRLInAppBrowserViewController::shouldAutorotateToInterfaceOrientation(long orientation) {
    const auto delegate = orientationDelegate_.lock();
    return delegate ? delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

bool QRLInAppBrowserViewController::shouldAutorotate() const {
    // The cast selects the non-const overload above; without it this method would call itself
    // without end. That overload changes no member, so calling it on a const screen alters
    // nothing. The next two work the same way.
    return const_cast<QRLInAppBrowserViewController*>(this)->shouldAutorotate();
}

unsigned long QRLInAppBrowserViewController::supportedInterfaceOrientations() const {
    return const_cast<QRLInAppBrowserViewController*>(this)->supportedInterfaceOrientations();
}

bool QRLInAppBrowserViewController::shouldAutorotateToInterfaceOrientation(long orientation) const {
    return const_cast<QRLInAppBrowserViewController*>(this)->shouldAutorotateToInterfaceOrientation(
        orientation);
}
