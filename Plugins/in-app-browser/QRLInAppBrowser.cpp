/*
 * Routes an open request to the main web view, the system or a browser screen it creates on
 * demand, and relays what that screen's page does to the caller. `open` resolves the URL and picks
 * the route; for the screen, `openInInAppBrowser` configures it, puts requested cookie clearing
 * ahead of the load and then calls `showBrowser`. The screen reports back through the navigation
 * delegate methods, which send events to `callbackId_` and turn bridge navigations into answers
 * for ids held in `pendingInjections_`. Injection needs a screen from an earlier `open`. Closing
 * ends in `browserExit`, which answers what still waits and resets the shared state, so the next
 * `open` builds a new screen.
 */
#include "Plugins/in-app-browser/QRLInAppBrowser.h"

#include <functional>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/CookieStore.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/WebView.h"
#include "Plugins/in-app-browser/QRLInAppBrowserNavigationController.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLJSONSerializing.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"

namespace {

using Status = QRLResultStatus;

// The anchors and the digits-only tail matter because a matching id is pasted unescaped into a
// quoted string in the injected scripts: "InAppBrowser12" fits, while "InAppBrowser" alone or with
// eleven digits does not.
constexpr char kCallbackIdPattern[] = "^InAppBrowser[0-9]{1,10}$";
// Cookies of file pages live under this pseudo-domain; clearing a cache never touches them.
constexpr char kFileCookiesDomain[] = ".^filecookies^";

// Evaluated before each injection, yet it creates the frame once per document, since a second run
// finds it by its element id. The result is stored in a global, which the templates below use by
// name.
constexpr char kIframeBridge[] =
    "(function(d){_qrlIframeBridge=d.getElementById('_qrlIframeBridge');if(!_qrlIframeBridge) "
    "{var e = _qrlIframeBridge = d.createElement('iframe');e.id='_qrlIframeBridge'; "
    "e.style.display='none';d.body.appendChild(e);}})(document)";

// Every answer is a navigation of the page's one bridge frame, so two answers given in one task
// of the page (two injected files that finish loading together) replaced each other and the
// first was lost. Each assignment of the frame's source therefore navigates a hidden frame of its
// own; it is removed a while after its navigation has been reported, which happens as it is
// inserted.
constexpr char kFramePerAnswer[] =
    "(function(b){if(!b||b._qrlFramePerAnswer)return;b._qrlFramePerAnswer=true;"
    "Object.defineProperty(b,'src',{configurable:true,get:function(){return 'about:blank';},"
    "set:function(u){var f=document.createElement('iframe');f.style.display='none';f.src=u;"
    "document.body.appendChild(f);setTimeout(function(){f.remove();},1000);}});})"
    "(window._qrlIframeBridge)";

// The with-callback templates have two levels of placeholder: "%@" takes the callback id first,
// and "%%@" then becomes the slot for the source. The result of `eval` is wrapped in a one-element
// array because `answerScriptResult` accepts nothing but a JSON array; a script without a value
// arrives as [null].
constexpr char kScriptCodeWithCallback[] =
    "_qrlIframeBridge.src='vex-iab://%@/'+encodeURIComponent(JSON.stringify([eval(%%@)]));";
// The handler is attached before the element enters the document, so the load cannot finish
// unheard. The bridge address has no path here, which `answerScriptResult` turns into an empty
// array.
constexpr char kScriptFileWithCallback[] =
    "(function(d) { var c = d.createElement('script'); c.src = %%@; c.onload = function() { "
    "_qrlIframeBridge.src='vex-iab://%@'; }; d.body.appendChild(c); })(document)";
// Templates without a callback skip `templateForCallbackId`, so their single "%@" is already the
// slot for the source.
constexpr char kScriptFile[] =
    "(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); "
    "})(document)";
// The source becomes the element's text through a string literal, so quotes and line breaks in the
// style sheet cannot end the surrounding script.
constexpr char kStyleCodeWithCallback[] =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %%@; c.onload = function() { "
    "_qrlIframeBridge.src='vex-iab://%@'; }; d.body.appendChild(c); })(document)";
// Same element as above with no load handler, for calls whose id cannot be answered.
constexpr char kStyleCode[] =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); "
    "})(document)";
// The link's load event reports the sheet as loaded, again with the id alone and no path.
constexpr char kStyleFileWithCallback[] =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
    "c.href = %%@; c.onload = function() { _qrlIframeBridge.src='vex-iab://%@'; }; "
    "d.body.appendChild(c); })(document)";
// Takes the address of the sheet in its single slot and reports nothing back.
constexpr char kStyleFile[] =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
    "c.href = %@; d.body.appendChild(c); })(document)";

/// `text` with its first "%@" replaced by `value`, as plain text (never as a format).
std::string replacingFirstPlaceholder(std::string text, const std::string& value) {
    // Replacing just the first match keeps a "%@" inside `value` as it is, since the inserted text
    // is not searched again. A text without the placeholder comes back unchanged.
    const auto at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

/// A with-callback template filled with the id: its "%@" takes the id and its "%%@" becomes the
/// "%@" the source goes into.
std::string templateForCallbackId(const std::string& wrapper, const std::string& callbackId) {
    std::string filled;
    for (std::size_t i = 0; i < wrapper.size(); ++i) {
        // This test has to come before the shorter one: otherwise the first "%" would be copied
        // and the remaining "%@" would take the id instead of staying open for the source. The
        // index moves by two here and by one more in the loop header, past the three characters.
        if (wrapper.compare(i, 3, "%%@") == 0) {
            filled += "%@";
            i += 2;
        } else if (wrapper.compare(i, 2, "%@") == 0) {
            filled += callbackId;
            i += 1;
        } else {
            filled += wrapper[i];
        }
    }
    return filled;
}

// Both sides are folded, so neither the preference nor the URL has to be in lower case already.
bool equalsIgnoringASCIICase(const std::string& a, const std::string& b) {
    return Platform::lowercaseString(a) == Platform::lowercaseString(b);
}

// The option is compared in lower case, so "PageSheet" selects the page sheet. An absent or
// unknown value falls through to full screen and is not reported as an error.
Platform::ModalPresentationStyle presentationStyleFor(const std::optional<std::string>& option) {
    const std::string style = option ? Platform::lowercaseString(*option) : std::string();
    if (style == "pagesheet") return Platform::ModalPresentationStyle::pageSheet;
    if (style == "formsheet") return Platform::ModalPresentationStyle::formSheet;
    return Platform::ModalPresentationStyle::fullScreen;
}

// Follows the same rule as the presentation style: case is ignored, and an absent or unknown name
// gives the vertical cover.
QRLInAppBrowserViewController::ModalTransitionStyle transitionStyleFor(
    const std::optional<std::string>& option) {
    using Style = QRLInAppBrowserViewController::ModalTransitionStyle;
    const std::string style = option ? Platform::lowercaseString(*option) : std::string();
    if (style == "fliphorizontal") return Style::flipHorizontal;
    if (style == "crossdissolve") return Style::crossDissolve;
    return Style::coverVertical;
}

// Keeps the callback open after the answer, because one `open` receives a series of events, such
// as "loadstart" followed by "loadstop". The "exit" event does not go through here, as it is the
// last one.
QRLPluginResult::Ptr eventResult(Status status, QRLValue event) {
    auto result = QRLPluginResult::resultWithStatusMessageAsDictionary(status, std::move(event));
    result->setKeepCallbackAsBool(true);
    return result;
}

}  // namespace

// Built on first use and shared by all instances. The keys are the action names callers send, so
// renaming one breaks its callers even though this code still compiles.
const QRLPlugin::ActionTable& QRLInAppBrowser::actionTable() const {
    static const ActionTable kActions = {
        {"open", action(&QRLInAppBrowser::open)},
        {"show", action(&QRLInAppBrowser::show)},
        {"close", action(&QRLInAppBrowser::close)},
        {"injectScriptCode", action(&QRLInAppBrowser::injectScriptCode)},
        {"injectScriptFile", action(&QRLInAppBrowser::injectScriptFile)},
        {"injectStyleCode", action(&QRLInAppBrowser::injectStyleCode)},
        {"injectStyleFile", action(&QRLInAppBrowser::injectStyleFile)},
    };
    return kActions;
}

// -1 stands for "not shown" and is what `showBrowser` tests. Dropping the pattern makes the next
// id check compile it again.
void QRLInAppBrowser::pluginInitialize() {
    _previousStatusBarStyle = -1;
    callbackIdPattern_.reset();
}

// With no browser open this does nothing but write a log line.
void QRLInAppBrowser::onReset() {
    closeBrowser();
}

// --- Opening ------------------------------------------------------------------------------------
void QRLInAppBrowser::open(const QRLInvokedUrlCommand& command) {
    // A missing target means "_self" and missing options mean an empty string; a missing URL is
    // reported further down, once the callback has been taken over.
    const auto urlText = command.textArgument(0);
    const std::string target = command.textArgument(1).value_or("_self");
    const std::string options = command.textArgument(2).value_or("");

    // Events go to the latest "open"; the earlier one's callback ends here.
    if (callbackId_ && callbackId_ != command.callbackId())
        answer(callbackId_, QRLPluginResult::resultWithStatus(Status::NO_RESULT));
    // Stored before the URL is checked, so even an `open` that fails becomes the receiver of
    // events from a screen that is already up.
    callbackId_ = command.callbackId();

    // Errors keep the callback open too, since `callbackId_` already points to this call and later
    // events may still use it.
    const auto fail = [&](const char* message) {
        auto result = QRLPluginResult::resultWithStatusMessageAsString(Status::ERROR, message);
        result->setKeepCallbackAsBool(true);
        answer(command, std::move(result));
    };
    if (!urlText) return fail("incorrect number of arguments");

    // Text with a scheme is used as it stands. Other text is resolved against the address of the
    // page in the main web view, so "help.html" asked for by a page at "app/index.html" becomes
    // "app/help.html". Empty text, or no page to resolve against, leaves `url` unset and ends as
    // "invalid URL".
    std::optional<Platform::URL> url;
    if (auto direct = Platform::URL::URLWithString(*urlText); direct && direct->scheme()) {
        url = std::move(direct);
    } else if (!urlText->empty()) {
        const auto page = webView() ? webView()->request() : std::nullopt;
        const auto base = page ? Platform::URL::URLWithString(page->URL()) : std::nullopt;
        if (base) url = Platform::URL::URLWithStringRelativeToURL(*urlText, *base);
    }
    if (!url || !url->scheme()) return fail("invalid URL");

    const std::string absolute = url->absoluteString();
    // The configured host overrides the requested target, so even "_self" goes to the system for
    // it.
    const std::string where = isSystemUrl(*url) ? "_system" : target;
    if (where == "_self") {
        openInQuorvelWebView(absolute, options);
    } else if (where == "_system") {
        openInSystem(absolute);
    } else {
        openInInAppBrowser(absolute, options);
    }
    // OK says that the request was routed, not that the page loaded; for the browser screen the
    // outcome follows as events on the same callback.
    auto result = QRLPluginResult::resultWithStatus(Status::OK);
    result->setKeepCallbackAsBool(true);
    answer(command, std::move(result));
}

// The preference name is lowered before the lookup, so the settings are expected to carry
// lower-case keys. No delegate, settings that are not an object, or a value that is not a string
// all count as no host.
std::string QRLInAppBrowser::systemHost() const {
    const auto delegate = commandDelegate();
    const QRLValue settings = delegate ? delegate->settings() : QRLValue::object();
    if (!settings.is_object()) return {};
    const auto it = settings.find(Platform::lowercaseString(kSystemHostPreference));
    return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool QRLInAppBrowser::isSystemUrl(const Platform::URL& url) const {
    const std::string host = systemHost();
    return !host.empty() && url.host() && equalsIgnoringASCIICase(*url.host(), host);
}

void QRLInAppBrowser::openInQuorvelWebView(const std::string& url, const std::string& options) {
    const auto delegate = commandDelegate();
    const auto parsed = Platform::URL::URLWithString(url);
    const auto mainWebView = webView();
    // The main web view takes the page just when the URL is on the whitelist; otherwise, or when a
    // part needed for the check is absent, the page opens in the browser screen with the caller's
    // options.
    if (delegate && parsed && mainWebView && delegate->URLIsWhitelisted(*parsed)) {
        mainWebView->loadRequest(Platform::URLRequest(url));
        return;
    }
    openInInAppBrowser(url, options);
}

void QRLInAppBrowser::openInSystem(const std::string& url) {
    // Reached from `open` and also from the screen's page, when that navigates to a store link.
    // The notification carries the parsed URL, so text that does not parse is dropped without a
    // post.
    auto* application = Platform::Application::shared();
    if (application && application->canOpenURL(url)) {
        application->openURL(url);
        return;
    }
    // Nobody on the desktop takes it: the application's own URL handling may.
    if (auto parsed = Platform::URL::URLWithString(url))
        Platform::NotificationCenter::defaultCenter().post(
            QRLPluginHandleOpenURLNotification,
            std::make_shared<Platform::URL>(std::move(*parsed)));
}

void QRLInAppBrowser::openInInAppBrowser(const std::string& url, const std::string& optionText) {
    const auto options = QRLInAppBrowserOptions::parseOptions(optionText);
    const auto delegate = commandDelegate();
    const auto host = viewController();

    // A screen that is still open is reused. User agent and delegates are set on creation alone,
    // while the options below are applied on each call.
    if (!inAppBrowserViewController_) {
        inAppBrowserViewController_ = QRLInAppBrowserViewController::initWithUserAgent(
            QRLUserAgentUtil::originalUserAgent(), delegate ? delegate->userAgent() : std::string(),
            options);
        // The delegate can be handed over only when a shared pointer owns the plugin. Without it
        // the screen cannot report its exit, which is why `closeBrowser` checks for that case.
        if (const auto self = std::dynamic_pointer_cast<QRLInAppBrowser>(weak_from_this().lock()))
            inAppBrowserViewController_->setNavigationDelegate(self);
        if (host) inAppBrowserViewController_->setOrientationDelegate(host->orientationDelegate());
    }
    const auto screen = inAppBrowserViewController_;
    screen->showLocationBar(options.location);
    screen->showToolBar(options.toolbar, options.toolbarposition);
    if (options.closebuttoncaption) screen->setCloseButtonTitle(*options.closebuttoncaption);
    // Must be set before the screen is shown, because `showBrowser` copies this style to the
    // navigation controller it presents.
    screen->setModalPresentationStyle(presentationStyleFor(options.presentationstyle));
    screen->setModalTransitionStyle(transitionStyleFor(options.transitionstyle));

    if (const auto& page = screen->webView()) {
        if (options.disallowoverscroll)
            if (auto* scroll = page->scrollView()) scroll->setBounces(false);
        // Settings this engine does not have answer "not applied" and are left alone.
        page->setScalesPageToFit(options.enableviewportscale);
        page->setMediaPlaybackRequiresUserAction(options.mediaplaybackrequiresuseraction);
        page->setAllowsInlineMediaPlayback(options.allowinlinemediaplayback);
        page->setKeyboardDisplayRequiresUserAction(options.keyboarddisplayrequiresuseraction);
        page->setSuppressesIncrementalRendering(options.suppressesincrementalrendering);
    }

    // The page loads only once the cookies asked to go are gone.
    const std::weak_ptr<QRLPlugin> weakSelf = weak_from_this();
    // Held weakly so that a cookie deletion still under way does not keep a closed screen alive.
    const std::weak_ptr<QRLInAppBrowserViewController> weakScreen = screen;
    // The last step of a chain built from the end backwards: each cookie step below wraps the
    // current `next` and calls it when its deletion is done. With both cookie options set, the
    // order is all cookies, then session cookies, then this load.
    std::function<void()> next = [weakSelf, weakScreen, url, hidden = options.hidden] {
        const auto self = std::dynamic_pointer_cast<QRLInAppBrowser>(weakSelf.lock());
        const auto screen = weakScreen.lock();
        // The deletion may finish after the user closed the screen or after a newer `open`
        // replaced it. Comparing with the current screen stops an old request from loading into,
        // or showing, the wrong one.
        if (!self || !screen || self->inAppBrowserViewController_ != screen || screen->isClosed())
            return;
        screen->navigateTo(url);
        if (!hidden) self->showBrowser();
    };
    const auto store = Platform::CookieStore::shared();
    if (options.clearsessioncache) {
        // The capture copies the old `next` before the assignment replaces it, so the new function
        // calls the earlier step and not itself.
        next = [store, next] {
            store->deleteCookies(
                [](const Platform::CookieStore::CookieInfo& cookie) {
                    return cookie.isSessionOnly && cookie.domain != kFileCookiesDomain;
                },
                [next](std::size_t) { next(); });
        };
    }
    if (options.clearcache) {
        // Wrapped last and therefore run first. It also removes persistent cookies, which the
        // session step leaves alone.
        next = [store, next] {
            store->deleteCookies(
                [](const Platform::CookieStore::CookieInfo& cookie) {
                    return cookie.domain != kFileCookiesDomain;
                },
                [next](std::size_t) { next(); });
        };
    }
    // `next` would find no plugin to lock and return without loading, so this path loads and shows
    // directly, with no cookie step.
    if (!weakSelf.lock()) {
        // Not held by a shared pointer (a bare plugin): nothing can be continued later.
        screen->navigateTo(url);
        if (!options.hidden) showBrowser();
        return;
    }
    next();
}

// --- Showing and closing ------------------------------------------------------------------------
void QRLInAppBrowser::show(const QRLInvokedUrlCommand&) {
    // Used for a screen opened with the hidden option. The call gets no answer of its own from
    // here.
    showBrowser();
}

void QRLInAppBrowser::showBrowser() {
    if (!inAppBrowserViewController_) {
        QRLLog("Tried to show IAB after it was closed.");
        return;
    }
    // Guards against presenting the same screen twice. The mark is set below before the
    // presentation is queued, so a second show in the same turn is already refused; `browserExit`
    // clears it.
    if (_previousStatusBarStyle != -1) {
        QRLLog("Tried to show IAB while already shown");
        return;
    }
    _previousStatusBarStyle = 0;  // no status bar here: the default style marks "shown"
    const auto screen = inAppBrowserViewController_;
    const auto navigation = QRLInAppBrowserNavigationController::withRootViewController(screen);
    navigation->setOrientationDelegate(screen);
    navigation->setModalPresentationStyle(screen->modalPresentationStyle());

    // Holds the navigation controller strongly, as nothing else here keeps it until the
    // presentation runs, but the plugin and the screen weakly.
    const auto present = [weakSelf = weak_from_this(),
                          weakScreen = std::weak_ptr<QRLInAppBrowserViewController>(screen),
                          navigation] {
        const auto self = std::dynamic_pointer_cast<QRLInAppBrowser>(weakSelf.lock());
        const auto screen = weakScreen.lock();
        // Only the screen that asked, and only while it is open: a show, close and open in one
        // turn must not put a closed screen on the display.
        if (!self || !screen || self->inAppBrowserViewController_ != screen || screen->isClosed())
            return;
        const auto host = self->viewController();
        const auto presenting = host ? host->viewController() : nullptr;
        if (!presenting) {
            QRLLog("InAppBrowser: there is no screen to show the browser over");
            return;
        }
        // A refused presentation is logged and goes no further: the caller receives no event for
        // it.
        const auto error = presenting->presentViewController(navigation, true, nullptr);
        if (error != Platform::PresentationError::none)
            QRLLog("InAppBrowser: the browser could not be shown: %@",
                   Platform::presentationErrorText(error));
    };
    // Queued when there is a main queue, so the presentation starts after the current call has
    // returned; without one it runs at once.
    if (Platform::MainQueue::isInstalled())
        Platform::MainQueue::shared().async(present);
    else
        present();
}

void QRLInAppBrowser::close(const QRLInvokedUrlCommand&) {
    closeBrowser();
}

void QRLInAppBrowser::closeBrowser() {
    if (!inAppBrowserViewController_) {
        QRLLog("IAB.close() called but it was already closed.");
        return;
    }
    const auto screen = inAppBrowserViewController_;  // close ends in browserExit, which drops it
    // The local pointer keeps the screen alive while its own `close` runs, even though
    // `browserExit` resets the member in the middle of it. If the member still holds this screen
    // afterwards, the exit was not reported and is carried out by hand.
    screen->close();
    // A screen that had no navigation delegate still goes.
    if (inAppBrowserViewController_ == screen) browserExit();
}

void QRLInAppBrowser::browserExit() {
    // The "exit" answer does not ask to keep the callback, so it ends the `open` call. The id is
    // then cleared, and later events have no receiver.
    if (callbackId_) {
        answer(callbackId_, QRLPluginResult::resultWithStatusMessageAsDictionary(
                                Status::OK, QRLValue{{"type", "exit"}}));
        callbackId_.reset();
    }
    endPendingInjections();
    // The delegate is removed before the reference is dropped, because another owner may keep the
    // screen alive a little longer and it must not report to this plugin any more.
    if (inAppBrowserViewController_) inAppBrowserViewController_->setNavigationDelegate(nullptr);
    inAppBrowserViewController_.reset();
    _previousStatusBarStyle = -1;
}

// --- Injection ----------------------------------------------------------------------------------
bool QRLInAppBrowser::isValidCallbackId(const std::string& callbackId) {
    // The outer optional records that compiling was tried, the inner pointer whether it worked. A
    // pattern that fails to compile is not tried again, and then no id counts as valid.
    if (!callbackIdPattern_)
        callbackIdPattern_ = Platform::Regex::regularExpressionWithPattern(kCallbackIdPattern);
    return *callbackIdPattern_ && (*callbackIdPattern_)->matchesWhole(callbackId);
}

void QRLInAppBrowser::injectScriptCode(const QRLInvokedUrlCommand& command) {
    // No wrapper is given for the case without a callback: the source is script already and can be
    // evaluated as it is.
    inject(command, kScriptCodeWithCallback, std::nullopt);
}

void QRLInAppBrowser::injectScriptFile(const QRLInvokedUrlCommand& command) {
    // A file address is not script by itself, so this and the two style actions also pass a
    // template for calls without a usable callback.
    inject(command, kScriptFileWithCallback, std::string(kScriptFile));
}

void QRLInAppBrowser::injectStyleCode(const QRLInvokedUrlCommand& command) {
    inject(command, kStyleCodeWithCallback, std::string(kStyleCode));
}

void QRLInAppBrowser::injectStyleFile(const QRLInvokedUrlCommand& command) {
    inject(command, kStyleFileWithCallback, std::string(kStyleFile));
}

void QRLInAppBrowser::inject(const QRLInvokedUrlCommand& command, const char* withCallback,
                             const std::optional<std::string>& withoutCallback) {
    // A missing argument becomes an empty source and is still injected.
    const std::string source = command.descriptionArgument(0).value_or(std::string());
    const auto& id = command.callbackId();
    // The id "INVALID" is treated like no id at all: the code is injected, but no answer is sent,
    // not even NO_RESULT.
    const bool usable = id && *id != "INVALID";
    // Only an id of our own form goes into the page; any other gets no answer, so it ends now.
    const bool answerable = usable && isValidCallbackId(*id);
    const auto endNow = [&] {
        if (usable) answer(id, QRLPluginResult::resultWithStatus(Status::NO_RESULT));
    };
    if (!inAppBrowserViewController_) return endNow();
    if (!answerable) {
        // The callback ends before the injection, and the id is never added to the waiting set, so
        // nothing the page does can answer it a second time.
        endNow();
        injectDeferredObject(source, withoutCallback);
        return;
    }
    // Registered before the script runs, because the page may answer during the evaluation and
    // `answerScriptResult` rejects an id that is not waiting.
    pendingInjections_.insert(*id);
    injectDeferredObject(source, templateForCallbackId(withCallback, *id));
}

void QRLInAppBrowser::injectDeferredObject(const std::string& source,
                                           const std::optional<std::string>& wrapperTemplate) {
    const auto page =
        inAppBrowserViewController_ ? inAppBrowserViewController_->webView() : nullptr;
    // An id registered by `inject` stays in the waiting set in this case and is ended when the
    // browser closes.
    if (!page) return;
    // The order matters: the second script changes the frame made by the first and returns at once
    // when there is none. Both are repeated for each injection because a navigation gives a new
    // document without them.
    page->stringByEvaluatingJavaScriptFromString(kIframeBridge);
    page->stringByEvaluatingJavaScriptFromString(kFramePerAnswer);
    if (!wrapperTemplate) {
        page->stringByEvaluatingJavaScriptFromString(source);
        return;
    }
    // The source as a JSON string literal: the text of a one-element array without its brackets.
    const auto json = qrl_JSONString(QRLValue::array({source}));
    // For the source alert("x") the JSON text is ["alert(\"x\")"], and cutting the first and last
    // character leaves a quoted, escaped literal. The size check keeps the subtraction from
    // wrapping around.
    if (!json || json->size() < 2) return;
    const std::string literal = json->substr(1, json->size() - 2);
    page->stringByEvaluatingJavaScriptFromString(
        replacingFirstPlaceholder(*wrapperTemplate, literal));
}

void QRLInAppBrowser::endPendingInjections() {
    // The ids are moved to a local set first, so code reached from `answer` can change the member
    // without disturbing the loop. The explicit clear is needed because a moved-from set is not
    // guaranteed to be empty.
    const auto pending = std::move(pendingInjections_);
    pendingInjections_.clear();
    for (const auto& id : pending) answer(id, QRLPluginResult::resultWithStatus(Status::NO_RESULT));
}

// --- The screen's events ------------------------------------------------------------------------
void QRLInAppBrowser::sendEvent(QRLPluginResult::Ptr result) {
    // Without an open callback, before the first `open` or after the exit, the event is dropped.
    if (callbackId_) answer(callbackId_, std::move(result));
}

void QRLInAppBrowser::sendLoadStart(const std::string& url) {
    sendEvent(eventResult(Status::OK, QRLValue{{"type", "loadstart"}, {"url", url}}));
}

bool QRLInAppBrowser::answerScriptResult(const Platform::URL& url) {
    const auto id = url.host();
    // The erase both checks that the id is waiting and claims it, so a repeated answer for the
    // same id fails here. The tests before it keep foreign ids away from the set.
    if (!id || !isValidCallbackId(*id) || pendingInjections_.erase(*id) == 0) return false;
    QRLPluginResult::Ptr result;
    const auto path = url.decodedPath();
    if (!path) {
        // The path could not be decoded. The id has already been claimed, so an error is sent
        // rather than leaving the caller waiting.
        result = QRLPluginResult::resultWithStatus(Status::JSON_ERROR);
    } else if (path->size() > 1) {
        // Skips the leading slash: the path "/%5B42%5D" decodes to "/[42]", and "[42]" is parsed
        // and sent as an array. Text that is not JSON, or is JSON but not an array, gives
        // JSON_ERROR.
        const auto value = qrl_JSONObject(std::string_view(*path).substr(1));
        result = value && value->is_array()
                     ? QRLPluginResult::resultWithStatusMessageAsArray(Status::OK, *value)
                     : QRLPluginResult::resultWithStatus(Status::JSON_ERROR);
    } else {
        // An empty path or a lone slash is the form used by the file and style templates, which
        // report completion without a value.
        result = QRLPluginResult::resultWithStatusMessageAsArray(Status::OK, QRLValue::array());
    }
    answer(*id, std::move(result));
    return true;
}

bool QRLInAppBrowser::webViewShouldStartLoadWithRequest(Platform::WebView& webView,
                                                        const Platform::URLRequest& request,
                                                        Platform::NavigationType) {
    // An address that does not parse leaves the scheme empty, so it passes the special cases and
    // is allowed to load.
    const auto url = Platform::URL::URLWithString(request.URL());
    const std::string scheme =
        url && url->scheme() ? Platform::lowercaseString(*url->scheme()) : std::string();
    // Returning false cancels the navigation, which happens when the answer was accepted; an
    // address with an unknown or already answered id is left to the engine.
    if (scheme == "vex-iab") return !answerScriptResult(*url);
    if (scheme == "itms-appss" || scheme == "itms-apps") {
        // The current load is stopped before the link is handed over, and false keeps the web view
        // from following it as well.
        webView.stopLoading();
        openInSystem(request.URL());
        return false;
    }
    // Engines that say which frame navigates report the top-level load here.
    if (request.mainDocumentURL() && *request.mainDocumentURL() == request.URL())
        sendLoadStart(request.URL());
    return true;
}

void QRLInAppBrowser::webViewWillStartMainFrameLoad(Platform::WebView&,
                                                    const Platform::URLRequest& request,
                                                    Platform::NavigationType) {
    sendLoadStart(request.URL());
}

void QRLInAppBrowser::webViewDidRedirectMainFrameLoad(Platform::WebView&,
                                                      const Platform::URLRequest& request) {
    // A redirect sends a further "loadstart" with the new address, so a caller can see several of
    // them before one "loadstop".
    sendLoadStart(request.URL());
}

// Left empty because this callback carries no request and so no address to report; the methods
// above send "loadstart".
void QRLInAppBrowser::webViewDidStartLoad(Platform::WebView&) {}

void QRLInAppBrowser::webViewDidFinishLoad(Platform::WebView&) {
    // The address is read from the screen, not from the event, and is sent as an empty string when
    // there is no screen or it has no current address.
    const auto& screen = inAppBrowserViewController_;
    const std::string url = screen ? screen->currentURL().value_or(std::string()) : std::string();
    sendEvent(eventResult(Status::OK, QRLValue{{"type", "loadstop"}, {"url", url}}));
}

void QRLInAppBrowser::webViewDidFailLoadWithError(Platform::WebView&,
                                                  const Platform::PlatformError& error) {
    const auto& screen = inAppBrowserViewController_;
    const std::string url = screen ? screen->currentURL().value_or(std::string()) : std::string();
    // The status is ERROR, but `eventResult` keeps the callback open, so the caller still hears
    // about later loads and the exit.
    sendEvent(eventResult(Status::ERROR, QRLValue{{"type", "loaderror"},
                                                  {"url", url},
                                                  {"code", error.code()},
                                                  {"message", error.localizedDescription()}}));
}
