#pragma once
// The in-app browser plugin (service "InAppBrowser"): opens a URL in the application's own web
// view ("_self"), in whatever the desktop opens it with ("_system") or in the browser screen
// shown over the application (any other target). For the screen it parses the option string,
// clears cookies on request, configures and presents the screen, sends the navigation events
// ("loadstart", "loadstop", "loaderror", "exit") to the callback of the latest "open", and
// injects scripts and style sheets into the page shown. Results of injected code come back
// through a hidden iframe that navigates to "vex-iab://<callback id>/<JSON>", which the
// plugin intercepts.
//
// Callback ids: only ids of this service's own form ("InAppBrowser" and one to ten digits) are
// ever put into an injected script or accepted from a "vex-iab" URL, and each such answer is
// accepted once, for an injection still waiting for it. Callbacks never stay open forever: a
// second "open" ends the first one's with NO_RESULT, and injections still waiting when the
// screen closes end the same way (at once when there is no screen).
//
// At most one screen exists at a time. Main thread only.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Foundation/Regex.h"
#include "Plugins/in-app-browser/QRLInAppBrowserOptions.h"
#include "Plugins/in-app-browser/QRLInAppBrowserViewController.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace Platform {
class URL;
}

class QRLInAppBrowser : public QRLPlugin, public QRLInAppBrowserViewController::NavigationDelegate {
  public:
    /// The preference naming the host of the app-store web pages that always open outside the
    /// application (compared without case). Absent or empty: no host does.
    static constexpr char kSystemHostPreference[] = "InAppBrowserSystemHost";

    std::string className() const override { return "QRLInAppBrowser"; }
    const ActionTable& actionTable() const override;

    void pluginInitialize() override;
    /// A new page in the main web view closes the browser.
    void onReset() override;

    // Actions.
    void open(const QRLInvokedUrlCommand& command);
    void show(const QRLInvokedUrlCommand& command);
    void close(const QRLInvokedUrlCommand& command);
    void injectScriptCode(const QRLInvokedUrlCommand& command);
    void injectScriptFile(const QRLInvokedUrlCommand& command);
    void injectStyleCode(const QRLInvokedUrlCommand& command);
    void injectStyleFile(const QRLInvokedUrlCommand& command);

    /// True when the URL's host is the app-store host of the preference.
    bool isSystemUrl(const Platform::URL& url) const;
    void openInQuorvelWebView(const std::string& url, const std::string& options);
    void openInSystem(const std::string& url);
    void openInInAppBrowser(const std::string& url, const std::string& options);
    /// Evaluates `source` in the screen's page, wrapped by `wrapperTemplate` when given (its
    /// "%@" takes the source as a JSON string literal, as text). Nothing without a screen.
    void injectDeferredObject(const std::string& source,
                              const std::optional<std::string>& wrapperTemplate);
    /// True when `callbackId` is entirely "InAppBrowser" followed by one to ten digits.
    bool isValidCallbackId(const std::string& callbackId);

    // The screen's events.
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
    void browserExit() override;

    const std::shared_ptr<QRLInAppBrowserViewController>& inAppBrowserViewController() const {
        return inAppBrowserViewController_;
    }
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    long previousStatusBarStyle() const { return _previousStatusBarStyle; }
    /// Injections whose answer is still awaited, by callback id.
    const std::set<std::string>& pendingInjections() const { return pendingInjections_; }

  private:
    void showBrowser();
    void closeBrowser();
    /// Injects with the template of a usable, valid callback id, else with `withoutCallback`.
    void inject(const QRLInvokedUrlCommand& command, const char* withCallback,
                const std::optional<std::string>& withoutCallback);
    void sendEvent(QRLPluginResult::Ptr result);
    void sendLoadStart(const std::string& url);
    /// Ends every waiting injection with NO_RESULT.
    void endPendingInjections();
    /// The "vex-iab" answer for `url` to its callback id; false when the URL is not one of ours.
    bool answerScriptResult(const Platform::URL& url);
    std::string systemHost() const;

    std::shared_ptr<QRLInAppBrowserViewController> inAppBrowserViewController_;
    std::optional<std::string> callbackId_;
    std::optional<std::shared_ptr<const Platform::Regex>> callbackIdPattern_;  // compiled once
    long _previousStatusBarStyle = -1;
    std::set<std::string> pendingInjections_;
};
