/*
 * Subscribes a plugin to the notifications that drive its lifecycle, finds its action handlers and
 * carries its results back to the page. The links to the web view and the delegate are weak, so
 * each use here locks one first and sends or evaluates nothing when its target is gone. Results
 * leave by two routes: `answer` hands the result object to the delegate, while `success` and
 * `error` turn it into a script for evalJs. Background work swaps the weak links for strong ones
 * before it is queued.
 */
#include "QuorvelLib/Classes/QRLPlugin.h"

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/ApplicationNotifications.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

QRLPlugin::~QRLPlugin() {
    // weak_from_this() can no longer be locked during destruction, so the observer is named by its
    // raw address.
    Platform::NotificationCenter::defaultCenter().removeObserver(this);
}

const QRLPlugin::ActionTable& QRLPlugin::actionTable() const {
    // Static, so the returned reference outlives the call; plugins without actions share this one
    // empty table.
    static const ActionTable kNone;
    return kNone;
}

const QRLPlugin::Action* QRLPlugin::actionFor(const std::string& actionName) const {
    const auto& table = actionTable();
    const auto it = table.find(actionName);
    // The pointer leads into the plugin's own table and is valid only as long as that entry stays
    // there.
    return it == table.end() ? nullptr : &it->second;
}

void QRLPlugin::initWithWebView(const std::shared_ptr<Platform::WebView>& webView) {
    Platform::assertMainThread("QRLPlugin::initWithWebView");
    // The centre holds the plugin weakly and keeps it alive while a callback runs, so the
    // callbacks may use `this`.
    if (auto self = weak_from_this().lock()) {
        auto& center = Platform::NotificationCenter::defaultCenter();
        center.addObserver(self, Platform::UIApplicationWillTerminateNotification, nullptr,
                           [this](const Platform::Notification&) { onAppTerminate(); });
        center.addObserver(self, Platform::UIApplicationDidReceiveMemoryWarningNotification,
                           nullptr, [this](const Platform::Notification&) { onMemoryWarning(); });
        center.addObserver(self, QRLPluginHandleOpenURLNotification, nullptr,
                           [this](const Platform::Notification& n) { handleOpenURL(n); });
        // Without a web view there is no page whose loads could reset this plugin.
        if (webView) {
            center.addObserver(self, QRLPluginResetNotification, webView,
                               [this](const Platform::Notification&) { onReset(); });
        }
    }
    // Reached even without a shared owner (as in a constructor, where the lock above fails): the
    // plugin then has its web view but no subscriptions.
    webView_ = webView;
}

void QRLPlugin::initWithWebView(const std::shared_ptr<Platform::WebView>& webView,
                                const QRLValue& /*settings*/) {
    // The one-argument overload is virtual, so a subclass's override of it runs from here too.
    initWithWebView(webView);
}

// Plugins that react to opened URLs override this; the notification's object is the URL
// (`notification.objectAs<Platform::URL>()`).
void QRLPlugin::handleOpenURL(const Platform::Notification& /*notification*/) {}

void QRLPlugin::dispose() {
    Platform::assertMainThread("QRLPlugin::dispose");
    // From here on `answer` sends nothing and new background work does not start, while work
    // already queued keeps its own delegate and still answers. The notification subscriptions stay
    // until destruction.
    webView_.reset();
    viewController_.reset();
    commandDelegate_.reset();
}

std::string QRLPlugin::writeJavascript(const std::string& javascript) {
    Platform::assertMainThread("QRLPlugin::writeJavascript");
    auto view = webView();
    return view ? view->stringByEvaluatingJavaScriptFromString(javascript) : std::string();
}

std::string QRLPlugin::success(const QRLPluginResult& pluginResult, const std::string& callbackId) {
    if (auto delegate = commandDelegate())
        delegate->evalJs(pluginResult.toSuccessCallbackString(callbackId));
    // The script's outcome is not passed back; the string is empty whether or not a delegate was
    // there.
    return {};
}

std::string QRLPlugin::error(const QRLPluginResult& pluginResult, const std::string& callbackId) {
    if (auto delegate = commandDelegate())
        delegate->evalJs(pluginResult.toErrorCallbackString(callbackId));
    return {};
}

void QRLPlugin::answer(const QRLInvokedUrlCommand& command, QRLPluginResult::Ptr result) {
    answer(command.callbackId(), std::move(result));
}

void QRLPlugin::answer(const std::optional<std::string>& callbackId, QRLPluginResult::Ptr result) {
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(std::move(result), callbackId);
}

void QRLPlugin::answerInBackground(const QRLInvokedUrlCommand& command, ResultWork work) {
    // Copies the callback id into the task, because the command is only a reference that may be
    // gone when the task runs.
    runInBackground(
        [work = std::move(work), callbackId = command.callbackId()](QRLCommandDelegate& delegate) {
            delegate.sendPluginResult(work(), callbackId);
        });
}

void QRLPlugin::runInBackground(AnsweringWork work) {
    auto delegate = commandDelegate();
    if (!delegate) return;  // nobody to answer to
    auto self = weak_from_this().lock();
    if (!self) {
        work(*delegate);
        return;
    }
    // The task owns the plugin and the delegate until the work, and with it the answer, is done.
    delegate->runInBackground(
        [self = std::move(self), delegate, work = std::move(work)] { work(*delegate); });
}
