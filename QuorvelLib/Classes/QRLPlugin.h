#pragma once
// Base of every plugin: its links to the web view, the controller and the command delegate,
// its lifecycle operations, and its table of actions. Actions run on the main thread and answer,
// now or later, through the command delegate.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

namespace Platform {
class Notification;
class WebView;
}
class QRLCommandDelegate;
class QRLViewController;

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
    void initWithWebView(const std::shared_ptr<Platform::WebView>& webView, const QRLValue& settings);
    /// Called once by the registry after the controller and delegate links are set.
    virtual void pluginInitialize() {}
    /// A URL was opened (the notification's object is the URL); the base does nothing.
    virtual void handleOpenURL(const Platform::Notification& notification);
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void onReset() {}
    /// Clears the three links; called when the controller goes away.
    virtual void dispose();

    /// Evaluates a script directly in the plugin's web view (main thread, no queue flush).
    std::string writeJavascript(const std::string& javascript);
    /// The older answer path: the result's callback script through the delegate's evalJs.
    std::string success(const QRLPluginResult& pluginResult, const std::string& callbackId);
    std::string error(const QRLPluginResult& pluginResult, const std::string& callbackId);

    std::shared_ptr<Platform::WebView> webView() const { return webView_.lock(); }
    std::shared_ptr<QRLViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<QRLCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
    bool hasPendingOperation() const { return hasPendingOperation_; }

    void setWebView(const std::shared_ptr<Platform::WebView>& webView) { webView_ = webView; }
    void setViewController(const std::shared_ptr<QRLViewController>& vc) { viewController_ = vc; }
    void setCommandDelegate(const std::shared_ptr<QRLCommandDelegate>& d) { commandDelegate_ = d; }
    void setHasPendingOperation(bool pending) { hasPendingOperation_ = pending; }

private:
    bool hasPendingOperation_ = false;
    std::weak_ptr<Platform::WebView> webView_;
    std::weak_ptr<QRLViewController> viewController_;
    std::weak_ptr<QRLCommandDelegate> commandDelegate_;
};
