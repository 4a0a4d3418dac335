#pragma once
// The screen that hosts one web view and owns everything it needs: the command queue and command
// delegate, the navigation tracker, the plugin registry, and the settings and whitelist read from
// config.xml. It applies the preferences to the web view, loads the start page while holding the
// user-agent lock, resets the plugins at every page load, decides every navigation (a bridge
// signal, a page it may load, or a URL for another application), passes the application's state
// changes to the page as document events and answers the rotation questions.
//
// Everything here runs on the main thread; the operations that change or read the controller's
// state assert it. Other threads reach the controller only through its command delegate, whose
// header says which of its calls they may make.
//
// Make one with `QRLViewController::create<C>()`: the private initialisation needs the controller
// already held by a shared pointer, since the queue, the delegate and the notification
// subscriptions link back to it. Its view (the web view) is made by `loadViewIfNeeded`, when the
// screen is first shown.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/WebViewDelegate.h"
#include "QuorvelLib/Classes/QRLBridgeHost.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"
#include "QuorvelLib/Classes/QRLPluginRegistry.h"
#include "QuorvelLib/Classes/QRLScreenOrientationDelegate.h"

namespace Platform {
class Notification;
class WebView;
class XMLParser;
}  // namespace Platform
class QRLCommandDelegateImpl;
class QRLPlugin;
class QRLWebViewDelegate;
class QRLWhitelist;

class QRLViewController : public QRLBridgeHost,
                          public QRLPluginHost,
                          public Platform::WebViewDelegate,
                          public QRLScreenOrientationDelegate,
                          public std::enable_shared_from_this<QRLViewController> {
  public:
    /// The source fatal configuration defects are reported against.
    static constexpr const char* kSourceName = "QuorvelLib/Classes/QRLViewController";
    /// How long the start page may take to arrive.
    static constexpr double kStartPageTimeoutSeconds = 20.0;
    /// When the web process ends, the page is reloaded; once it has ended this many times in a
    /// row, the error page is shown instead.
    static constexpr int kMaxReloadsAfterProcessEnd = 3;
    /// A page that stayed up this long after it finished loading breaks the row.
    static constexpr double kSteadyPageSeconds = 10.0;

    using PluginObjects = QRLPluginRegistry::PluginObjects;
    using PluginsMap = QRLPluginRegistry::PluginsMap;

    /// A new controller of class C, its private initialisation done (config.xml read).
    template <class C = QRLViewController, class... Args>
    static std::shared_ptr<C> create(Args&&... args) {
        auto controller = std::make_shared<C>(std::forward<Args>(args)...);
        controller->init_();
        return controller;
    }

    QRLViewController();
    /// Unregisters from the URL protocol, ends every subscription, takes the tracker off the web
    /// view and releases it, releases the user-agent lock, disposes the queue and every plugin.
    ~QRLViewController() override;
    QRLViewController(const QRLViewController&) = delete;
    QRLViewController& operator=(const QRLViewController&) = delete;

    /// The private initialisation; runs once (later calls do nothing): creates the command queue,
    /// then the command delegate, subscribes to the application events and page loads, reads the
    /// declared orientations, writes the start-up lines and reads the configuration.
    virtual void init_();
    /// Reads config.xml from the main bundle into the registry, the settings and the whitelist.
    /// A missing or malformed file stops the program (it is a defect of the application build).
    virtual void loadSettings();

    // --- The view ---------------------------------------------------------------------------
    /// Runs viewDidLoad the first time it is called.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return viewLoaded_; }
    /// The view-load sequence: creates and configures the web view, installs the navigation
    /// tracker, creates the start-up and built-in plugins and requests the start page once the
    /// user-agent lock is granted.
    virtual void viewDidLoad();
    /// The web view loses its delegate and is released; the user-agent lock is released.
    virtual void viewDidUnload();
    /// Makes the web view (through newQuorvelView) unless there is one.
    void createVexView();
    /// A new web view of the installed web engine; subclasses may give another. The web view
    /// fills the window it is shown in, so it takes no frame.
    virtual std::shared_ptr<Platform::WebView> newQuorvelView();

    // --- QRLPluginHost (what plugins get) ---------------------------------------------------
    /// The main window's root screen, which stands for the web view; null off screen.
    std::shared_ptr<Platform::ViewController> viewController() const override;
    /// The controller itself: it answers the rotation questions (the page may veto).
    std::shared_ptr<QRLScreenOrientationDelegate> orientationDelegate() const override;

    // --- QRLBridgeHost (and QRLPluginHost: webView, settings) --------------------------------
    std::shared_ptr<Platform::WebView> webView() const override { return webView_; }
    std::shared_ptr<QRLCommandDelegate> commandDelegate() const override;
    std::shared_ptr<QRLCommandQueue> commandQueue() const override { return _commandQueue; }
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName) override;
    QRLValue settings() const override;
    /// "<base> (<identity number>)", made on first use: the base is baseUserAgent when set,
    /// else the engine's default user agent.
    std::string userAgent() const override;
    std::string wwwFolderName() const override { return wwwFolderName_; }
    std::shared_ptr<QRLWhitelist> whitelist() const override { return whitelist_; }

    /// The number the user agent ends with: decimal, stable for this one's life and never
    /// given to another controller of the process (a counter, so a later controller at the
    /// same address gets a number of its own, and no address is sent to servers).
    std::int64_t identityNumber() const { return identityNumber_; }

    /// True when there is no whitelist, otherwise its answer (a refusal logs the rejection line).
    bool URLisAllowed(const Platform::URL& url) const;

    /// The web view (owned). Plugins created from now on serve it.
    void setWebView(std::shared_ptr<Platform::WebView> webView) { webView_ = std::move(webView); }

    // --- The start page and the error page -------------------------------------------------
    /// The start URL: startPage as a URL when it holds "://"; else in wwwFolderName when that
    /// holds "://"; else the file in the bundle's web folder with startPage's query and
    /// fragment. Absent (and loadFromString set) when that file is missing.
    std::optional<Platform::URL> appUrl();
    /// The "ErrorUrl" preference: as a URL when it holds "://", else the file in the web
    /// folder; absent when there is none.
    std::optional<Platform::URL> errorUrl() const;
    /// Set while the inline error text is on its way, so that its one navigation passes.
    bool loadFromString() const { return loadFromString_; }
    void setLoadFromString(bool value) { loadFromString_ = value; }

    // --- Platform::WebViewDelegate (called by the navigation tracker) -----------------------
    bool webViewShouldStartLoadWithRequest(Platform::WebView& webView,
                                           const Platform::URLRequest& request,
                                           Platform::NavigationType navigationType) override;
    void webViewDidStartLoad(Platform::WebView& webView) override;
    void webViewDidFinishLoad(Platform::WebView& webView) override;
    void webViewDidFailLoadWithError(Platform::WebView& webView,
                                     const Platform::PlatformError& error) override;
    /// The web process ended. A page load it cut off has failed already (error page, lock
    /// released); otherwise the page is reloaded as a new page, up to kMaxReloadsAfterProcessEnd
    /// times in a row, then the error page (or the inline error text) is shown.
    void webViewWebContentProcessDidTerminate(Platform::WebView& webView) override;

    // --- The plugin registry (kept by QRLPluginRegistry; these forward to it) ----------------
    /// Links the plugin to this controller and its command delegate, stores it under the class
    /// name (replacing an earlier one) and calls its pluginInitialize.
    void registerPluginWithClassName(const std::shared_ptr<QRLPlugin>& plugin,
                                     const std::string& className);
    /// The same, stored under the plugin's own class name, and maps the service name to it.
    void registerPluginWithPluginName(const std::shared_ptr<QRLPlugin>& plugin,
                                      const std::string& pluginName);
    /// Creates the plugins config.xml marks to load with the view, in order, timing each.
    void createStartupPlugins();

    /// Absent until config.xml was read.
    const std::optional<PluginObjects>& pluginObjects() const { return registry_.pluginObjects(); }
    const std::optional<PluginsMap>& pluginsMap() const { return registry_.pluginsMap(); }
    const std::vector<std::string>& startupPluginNames() const {
        return registry_.startupPluginNames();
    }
    void setPluginsMap(std::optional<PluginsMap> map) { registry_.setPluginsMap(std::move(map)); }
    void setStartupPluginNames(std::vector<std::string> names) {
        registry_.setStartupPluginNames(std::move(names));
    }
    QRLPluginRegistry& pluginRegistry() { return registry_; }
    const QRLPluginRegistry& pluginRegistry() const { return registry_; }

    // --- Settings, keyed by lower-cased name ------------------------------------------------
    std::optional<QRLValue> settingForKey(const std::string& key) const;
    void setSetting(const QRLValue& value, const std::string& key);
    void setSettings(std::optional<QRLValue> settings) { settings_ = std::move(settings); }
    void setWhitelist(std::shared_ptr<QRLWhitelist> whitelist) {
        whitelist_ = std::move(whitelist);
    }
    void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }
    const std::string& startPage() const { return startPage_; }
    void setStartPage(std::string page) { startPage_ = std::move(page); }
    const std::shared_ptr<Platform::XMLParser>& configParser() const { return configParser_; }
    /// When set before the first use of userAgent, its base.
    const std::optional<std::string>& baseUserAgent() const { return baseUserAgent_; }
    void setBaseUserAgent(std::optional<std::string> agent) { baseUserAgent_ = std::move(agent); }
    bool initialized() const { return initialized_; }
    /// The user-agent lock token while this controller holds the lock, else 0.
    long userAgentLockToken() const { return _userAgentLockToken; }

    /// The memory warning: plugins waiting for a pending operation keep the view's memory; the
    /// view is purged only when none does.
    virtual void didReceiveMemoryWarning();

    // --- Application events -------------------------------------------------------------------
    /// "resign" and "pause" reach the page before these return; "resume" and "active" are
    /// evaluated on a later turn.
    void onAppWillResignActive(const Platform::Notification& notification);
    void onAppDidEnterBackground(const Platform::Notification& notification);
    void onAppWillEnterForeground(const Platform::Notification& notification);
    void onAppDidBecomeActive(const Platform::Notification& notification);
    /// Empties the sandbox's temporary folder; a failed removal is logged and the walk goes on.
    void onAppWillTerminate(const Platform::Notification& notification);
    /// Delivers the URL waiting in openURL, if any.
    void onPageDidLoad(const Platform::Notification& notification);

    // --- Opened URLs ----------------------------------------------------------------------------
    /// Hands `url` to the page's handleOpenURL, at once when `pageLoaded` or the page is loaded,
    /// else once the page has loaded (a newer URL replaces a waiting one). The URL reaches the
    /// page as a string literal with exactly its text.
    void processOpenUrl(const Platform::URL& url, bool pageLoaded);
    void processOpenUrl(const Platform::URL& url) { processOpenUrl(url, false); }
    const std::optional<Platform::URL>& openURL() const { return openURL_; }
    void setOpenURL(std::optional<Platform::URL> url) { openURL_ = std::move(url); }

    // --- Orientation (QRLScreenOrientationDelegate) -------------------------------------------
    /// The numbers of the declared orientation names, in order, unknown names skipped; portrait
    /// alone when none is known.
    static std::vector<long> parseInterfaceOrientations(
        const std::optional<QRLValue>& orientations);
    /// Degrees the page sees: portrait 0, upside-down 180, landscape right 90, landscape left -90.
    static long mapIosOrientationToJsOrientation(long orientation);
    /// The page's window.shouldRotateToOrientation decides when it answers; else whether the
    /// orientation is declared.
    bool shouldAutorotateToInterfaceOrientation(long interfaceOrientation) override;
    bool shouldAutorotate() override { return true; }
    unsigned long supportedInterfaceOrientations() override;
    bool supportsOrientation(long orientation) const;
    const std::vector<long>& supportedOrientations() const { return supportedOrientations_; }
    void setSupportedOrientations(std::vector<long> orientations) {
        supportedOrientations_ = std::move(orientations);
    }

    // --- Bundle helpers -----------------------------------------------------------------------
    /// The sandbox's Documents folder, or absent without a sandbox.
    static std::optional<std::string> applicationDocumentsDirectory();
    /// The property list in the bundle file "<name>.plist", or absent when missing or unreadable.
    static std::optional<QRLValue> getBundlePlist(const std::string& name);
    /// The first URL scheme of the first URL type the application declares, or absent.
    std::optional<std::string> appURLScheme() const;
    /// Shows `text` in the page's alert; the text reaches the page exactly as it is.
    void javascriptAlert(const std::string& text);

  protected:
    /// The command queue and delegate this controller uses; the application's controller gives
    /// its own kinds. Called once, queue first.
    virtual std::shared_ptr<QRLCommandQueue> newCommandQueue();
    virtual std::shared_ptr<QRLCommandDelegateImpl> newCommandDelegate();
    /// The platform's own memory purge of the controller's view.
    virtual void purgeViewMemory() {}

  private:
    /// Applies the preferences of config.xml to the web view.
    void applyPreferences(Platform::WebView& webView);
    /// The lock is granted: set this controller's user agent and load the start page (or the
    /// error page, or the inline error text).
    void loadStartPage(const std::optional<Platform::URL>& startURL, long lockToken);
    /// Loads "?error=<message>" relative to the error page in `webView`.
    void loadErrorPage(Platform::WebView& webView, const Platform::URL& errorPage,
                       const std::string& message);
    void releaseUserAgentLock();
    /// A URL this web view does not show: another application may open it, else the plugins
    /// hear of it.
    void openOutside(const std::string& text, const std::optional<Platform::URL>& url);
    /// Shows `message` on the error page, or as the inline error text without one.
    void showErrorMessage(Platform::WebView& webView, const std::string& message);
    void fireDocumentEvent(const std::string& script, bool scheduledOnRunLoop);
    /// This controller, its command delegate and its web view, as registered plugins link them.
    QRLPluginRegistry::Links pluginLinks();

    // Seams of the view-load sequence and the teardown that later parts of the system fill in.
    /// Registers this controller with the URL protocol, which then serves its web view's
    /// requests (the bridge's request form, whitelist refusals, photo-library items).
    void registerWithURLProtocol();
    /// The reverse, at destruction.
    void unregisterFromURLProtocol();
    /// Repairs stale web-storage paths and moves the copies older layouts left behind to where
    /// the backup type wants them.
    void fixupWebStorageLocations(const std::string& backupType);
    /// Creates the web-storage backup plugin (QRLLocalStorage) for the web view and registers
    /// it under "QRLLocalStorage". Called only when the backup type asks for it.
    void registerLocalStorage(const std::string& backupType);

    std::shared_ptr<QRLCommandDelegateImpl> _commandDelegate;  // owned
    std::shared_ptr<QRLCommandQueue> _commandQueue;            // owned
    mutable std::optional<std::string> _userAgent;             // made on first use
    long _userAgentLockToken = 0;
    std::shared_ptr<QRLWebViewDelegate> _webViewDelegate;  // owned; the web view holds it weakly
    bool loadFromString_ = false;
    bool initialized_ = false;
    bool viewLoaded_ = false;
    std::shared_ptr<Platform::WebView> webView_;  // owned
    std::vector<long> supportedOrientations_;
    QRLPluginRegistry registry_;  // owned; owns the plugins
    std::shared_ptr<QRLWhitelist> whitelist_;
    std::shared_ptr<Platform::XMLParser> configParser_;  // kept after loading
    std::optional<QRLValue> settings_;                   // keys lower-cased
    std::string wwwFolderName_ = "www";
    std::string startPage_ = "index.html";
    std::optional<Platform::URL> openURL_;  // waiting for the page to load
    std::optional<std::string> baseUserAgent_;
    const std::int64_t identityNumber_;
    int processEndsInARow_ = 0;
    bool loadCutOffByProcessEnd_ = false;  // the last failure was the web process ending
    std::optional<std::chrono::steady_clock::time_point> lastPageFinished_;
};
