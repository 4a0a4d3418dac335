/*
 * Turns keyboard notifications into page events, and page commands into settings on the main web
 * view. pluginInitialize registers two observers whose handlers run on the main queue, hold the
 * plugin weakly and end in evalJs, which hands a script to the command delegate. The two flag
 * commands go through setters that remember the last value and touch the web view only on a
 * change. While scrolling is frozen, the plugin is also the scroll view's delegate. The destructor
 * removes the observers by their stored ids.
 */
#include "Plugins/keyboard/PellarKeyboard.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/KeyboardNotifications.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"

namespace {

// isVisible is set before the event fires, so a listener that reads it already sees the new state.
// The single %@ takes the height; the hide scripts have no placeholder and are sent as they are.
constexpr char kShowScript[] =
    "quorvel.plugins.Keyboard.isVisible = true; quorvel.fireWindowEvent('native.keyboardshow', "
    "{ 'keyboardHeight': %@ }); ";
constexpr char kShowScriptOldName[] =
    "quorvel.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': %@ }); ";
constexpr char kHideScript[] =
    "quorvel.plugins.Keyboard.isVisible = false; quorvel.fireWindowEvent('native.keyboardhide'); ";
constexpr char kHideScriptOldName[] = "quorvel.fireWindowEvent('native.hidekeyboard'); ";

}  // namespace

const QRLPlugin::ActionTable& PellarKeyboard::actionTable() const {
    static const ActionTable kActions = {
        {"disableScroll", action(&PellarKeyboard::disableScroll)},
        {"hideKeyboardAccessoryBar", action(&PellarKeyboard::hideKeyboardAccessoryBar)},
        {"close", action(&PellarKeyboard::close)},
        {"show", action(&PellarKeyboard::show)},
    };
    return kActions;
}

PellarKeyboard::~PellarKeyboard() {
    auto& center = Platform::NotificationCenter::defaultCenter();
    // An id of 0 means pluginInitialize never registered that observer.
    if (_keyboardShowObserver) center.removeObserver(_keyboardShowObserver);
    if (_keyboardHideObserver) center.removeObserver(_keyboardHideObserver);
}

void PellarKeyboard::pluginInitialize() {
    setHideKeyboardAccessoryBar(false);
    setDisableScroll(false);

    auto& center = Platform::NotificationCenter::defaultCenter();
    // The handlers capture only this weak pointer, so a block still waiting in the queue neither
    // keeps the plugin alive nor calls into a destroyed one.
    const std::weak_ptr<QRLPlugin> weak = weak_from_this();
    // Handled on the main queue, whichever thread posts.
    const auto onMainQueue = [weak](auto handler) {
        return [weak, handler](const Platform::Notification& notification) {
            // On the main thread, or with no main queue installed, the handler runs at once,
            // inside the post. Otherwise the block captures its own copy of the notification,
            // because the reference may not outlive the post.
            if (Platform::MainQueue::isInstalled() && !Platform::isMainThread()) {
                Platform::MainQueue::shared().async([weak, handler, notification] {
                    if (const auto self = weak.lock())
                        handler(static_cast<PellarKeyboard&>(*self), notification);
                });
                return;
            }
            if (const auto self = weak.lock())
                handler(static_cast<PellarKeyboard&>(*self), notification);
        };
    };
    _keyboardShowObserver = center.addObserver(
        shared_from_this(), Platform::UIKeyboardWillShowNotification, nullptr,
        onMainQueue([](PellarKeyboard& plugin, const Platform::Notification& notification) {
            plugin.keyboardWillShow(notification);
        }));
    _keyboardHideObserver =
        center.addObserver(shared_from_this(), Platform::UIKeyboardWillHideNotification, nullptr,
                           onMainQueue([](PellarKeyboard& plugin, const Platform::Notification&) {
                               plugin.keyboardWillHide();
                           }));
}

// --- Actions ------------------------------------------------------------------------------------
void PellarKeyboard::disableScroll(const QRLInvokedUrlCommand& command) {
    // An empty argument list leaves the flag as it is, while a first argument that yields no
    // boolean counts as false and lifts the freeze.
    if (command.arguments().empty()) return;
    setDisableScroll(command.boolArgument(0).value_or(false));
}

void PellarKeyboard::hideKeyboardAccessoryBar(const QRLInvokedUrlCommand& command) {
    if (command.arguments().empty()) return;
    setHideKeyboardAccessoryBar(command.boolArgument(0).value_or(false));
}

void PellarKeyboard::close(const QRLInvokedUrlCommand&) {
    if (const auto webView = mainWebView()) webView->endEditing(true);
}

void PellarKeyboard::show(const QRLInvokedUrlCommand&) {
    QRLLog("Showing keyboard not supported in iOS due to platform limitations.");
}

// --- Flags --------------------------------------------------------------------------------------
void PellarKeyboard::setDisableScroll(bool disableScroll) {
    if (disableScroll == _disableScroll) return;
    const auto webView = mainWebView();
    // The freeze has two parts: scrolling is switched off, and scrollViewDidScroll moves the page
    // back to 0,0 whenever a scroll is still reported. The shared pointer made below shares the
    // plugin's ownership but points at its ScrollViewDelegate base, so the plugin must itself be
    // owned by a shared_ptr.
    if (Platform::ScrollView* scrollView = webView ? webView->scrollView() : nullptr) {
        scrollView->setScrollEnabled(!disableScroll);
        if (disableScroll) {
            // The scroll view holds its delegate weakly; the plugin outlives its frozen state.
            scrollView->setDelegate(std::shared_ptr<Platform::ScrollViewDelegate>(
                shared_from_this(), static_cast<Platform::ScrollViewDelegate*>(this)));
        } else {
            scrollView->setDelegate(nullptr);
        }
    }
    _disableScroll = disableScroll;
}

void PellarKeyboard::setHideKeyboardAccessoryBar(bool hide) {
    if (hide == _hideKeyboardAccessoryBar) return;
    if (const auto webView = mainWebView()) webView->setHackishlyHidesInputAccessoryView(hide);
    _hideKeyboardAccessoryBar = hide;
}

void PellarKeyboard::scrollViewDidScroll(Platform::ScrollView& scrollView) {
    scrollView.setContentOffset(0, 0);
}

// --- Keyboard notifications ---------------------------------------------------------------------
std::shared_ptr<Platform::WebView> PellarKeyboard::mainWebView() const {
    // Falls back to the plugin's own web view also when the host exists but has none yet. The
    // result can still be null, so callers test it.
    if (const auto host = viewController())
        if (auto webView = host->webView()) return webView;
    return webView();
}

void PellarKeyboard::keyboardWillShow(const Platform::Notification& notification) {
    // Stays 0 when the notification carries no end frame; the page is told about the keyboard all
    // the same.
    double height = 0;
    if (const auto frame = Platform::keyboardEndFrame(notification.userInfo())) {
        Platform::Rect converted = *frame;
        const auto host = viewController();
        // The height is measured in the main view's coordinates; without a controller the frame's
        // own height is used unconverted.
        if (const auto controller = host ? host->viewController() : nullptr)
            converted = controller->view()->convertRectFromView(*frame, nullptr);
        height = converted.height;
    }
    // The page gets the event under both names, and only this first script changes isVisible.
    evalJs(QRLFormat(kShowScript, height));
    evalJs(QRLFormat(kShowScriptOldName, height));
}

void PellarKeyboard::keyboardWillHide() {
    evalJs(kHideScript);
    evalJs(kHideScriptOldName);
}

void PellarKeyboard::evalJs(const std::string& script) {
    // Without a command delegate the script is dropped, not kept for later.
    if (const auto delegate = commandDelegate()) delegate->evalJs(script);
}
