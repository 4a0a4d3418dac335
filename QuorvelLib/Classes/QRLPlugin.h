#pragma once
// Base of every plugin: its links to the web view, the controller and the command delegate,
// its lifecycle operations, its table of actions, and the ways a plugin answers a command.
//
// Threads: creation, the lifecycle operations, the actions, writeJavascript and the link setters
// run on the main thread. `answer` may be called from any thread. `answerInBackground` and
// `runInBackground` are called on the main thread (from an action); the work they are given
// runs on the platform's global queue and must not touch the web view or the controller.
//
// Lifetime of an answer: the plugin and its command delegate live until the answer is sent.
// Background work started here holds both strongly until it has returned, so a command whose
// plugin is dropped meanwhile (the controller went away, the caller let go of it) still gets its
// answer, and the work may use the plugin's own state. Only a command that finds no delegate at
// all when it starts has nobody to answer to; then nothing runs and nothing is sent.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/UI/WebViewDelegate.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

namespace Platform {
class Notification;
class WebView;
}  // namespace Platform
class QRLCommandDelegate;
class QRLPluginHost;

// Notification names shared by the shell and the plugins (each text equals its name).
/// Posted when the application is asked to open a URL, or the page navigates to a scheme nothing
/// else handles; the object is the URL.
inline constexpr char QRLPluginHandleOpenURLNotification[] = "QRLPluginHandleOpenURLNotification";
/// Posted when a page starts loading; the object is the web view whose plugins reset.
inline constexpr char QRLPluginResetNotification[] = "QRLPluginResetNotification";
/// Posted when a page has finished loading; the object is the web view.
inline constexpr char QRLPageDidLoadNotification[] = "QRLPageDidLoadNotification";
/// Posted when a local notification arrives; the object is the platform's notification.
inline constexpr char QRLLocalNotification[] = "QRLLocalNotification";
/// Posted with the remote-notification device token as hexadecimal text.
inline constexpr char QRLRemoteNotification[] = "QRLRemoteNotification";
/// Posted with the platform error when registering for remote notifications failed.
inline constexpr char QRLRemoteNotificationError[] = "QRLRemoteNotificationError";

class QRLPlugin : public std::enable_shared_from_this<QRLPlugin> {
  public:
    using Action = std::function<void(QRLPlugin&, const QRLInvokedUrlCommand&)>;
    /// Action name, exactly as the web content sends it → handler.
    using ActionTable = std::unordered_map<std::string, Action>;

    /// Wraps a member `void P::action(const QRLInvokedUrlCommand&)` for an action table.
    template <class P>
    static Action action(void (P::*member)(const QRLInvokedUrlCommand&)) {
        return [member](QRLPlugin& plugin, const QRLInvokedUrlCommand& command) {
            (static_cast<P&>(plugin).*member)(command);
        };
    }

    QRLPlugin() = default;
    virtual ~QRLPlugin();
    QRLPlugin(const QRLPlugin&) = delete;
    QRLPlugin& operator=(const QRLPlugin&) = delete;

    /// The class name the plugin registry creates it by (e.g. "QRLFile").
    virtual std::string className() const = 0;
    /// The plugin's actions; the base has none.
    virtual const ActionTable& actionTable() const;
    /// The handler for an action name, matched exactly; null when there is none.
    const Action* actionFor(const std::string& actionName) const;

    /// Second step of creation, once the plugin is held by a shared pointer: subscribes, in this
    /// order, to the application's termination (onAppTerminate) and memory warnings
    /// (onMemoryWarning), to opened URLs from any sender (handleOpenURL) and to the resets of
    /// exactly this web view (onReset); then stores the web view. The subscriptions end when the
    /// plugin is destroyed.
    virtual void initWithWebView(const std::shared_ptr<Platform::WebView>& webView);
    /// The same; the settings are not used.
    void initWithWebView(const std::shared_ptr<Platform::WebView>& webView,
                         const QRLValue& settings);
    /// Called once by the registry after the controller and delegate links are set.
    virtual void pluginInitialize() {}
    /// A URL was opened (the notification's object is the URL); the base does nothing.
    virtual void handleOpenURL(const Platform::Notification& notification);
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void onReset() {}
    /// Asked by the controller before the web view loads `request`: true takes the navigation
    /// over (the web view does not load it). The base never does.
    virtual bool shouldOverrideLoadWithRequest(const Platform::URLRequest& request,
                                               Platform::NavigationType navigationType) {
        (void)request, (void)navigationType;
        return false;
    }
    /// Clears the three links; called when the controller goes away.
    virtual void dispose();

    /// Produces a command's result on the global queue.
    using ResultWork = std::function<QRLPluginResult::Ptr()>;
    /// Answers on its own through the delegate it is handed (several results, or results from
    /// callbacks that run inside it), on the global queue.
    using AnsweringWork = std::function<void(QRLCommandDelegate& delegate)>;

    /// Sends `result` to the command's callback through the command delegate (any thread);
    /// nothing is sent when the delegate is gone.
    void answer(const QRLInvokedUrlCommand& command, QRLPluginResult::Ptr result);
    void answer(const std::optional<std::string>& callbackId, QRLPluginResult::Ptr result);
    /// Runs `work` in the background and sends the result it gives to the command's callback.
    /// A plugin that is not held by a shared pointer cannot be kept alive, so its work runs at
    /// once on the calling thread and is answered from there.
    void answerInBackground(const QRLInvokedUrlCommand& command, ResultWork work);
    /// Runs `work` in the background with the delegate to answer through; the plugin and the
    /// delegate live until it returns. Not held by a shared pointer: runs at once, as above.
    void runInBackground(AnsweringWork work);

    /// Evaluates a script directly in the plugin's web view (main thread, no queue flush).
    std::string writeJavascript(const std::string& javascript);
    /// The older answer path: the result's callback script through the delegate's evalJs.
    std::string success(const QRLPluginResult& pluginResult, const std::string& callbackId);
    std::string error(const QRLPluginResult& pluginResult, const std::string& callbackId);

    std::shared_ptr<Platform::WebView> webView() const { return webView_.lock(); }
    /// The host the plugin presents its screens through and reaches the controller's state by
    /// (never the concrete controller).
    std::shared_ptr<QRLPluginHost> viewController() const { return viewController_.lock(); }
    std::shared_ptr<QRLCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
    bool hasPendingOperation() const { return hasPendingOperation_; }

    void setWebView(const std::shared_ptr<Platform::WebView>& webView) { webView_ = webView; }
    void setViewController(const std::shared_ptr<QRLPluginHost>& host) { viewController_ = host; }
    void setCommandDelegate(const std::shared_ptr<QRLCommandDelegate>& d) { commandDelegate_ = d; }
    void setHasPendingOperation(bool pending) { hasPendingOperation_ = pending; }

  private:
    bool hasPendingOperation_ = false;
    std::weak_ptr<Platform::WebView> webView_;
    std::weak_ptr<QRLPluginHost> viewController_;
    std::weak_ptr<QRLCommandDelegate> commandDelegate_;
};
