#pragma once
// The screen that hosts one web view and owns everything it needs: the command queue and command
// delegate, the plugin registry, and the settings and whitelist read from config.xml. Everything
// here runs on the main thread.
//
// Make one with `QRLViewController::create<C>()`: the private initialisation needs the controller
// already held by a shared pointer, since the queue and the delegate link back to it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/QRLValue.h"
#include "QuorvelLib/Classes/QRLBridgeHost.h"

namespace Platform {
class URL;
class WebView;
class XMLParser;
}  // namespace Platform
class QRLCommandDelegateImpl;
class QRLPlugin;
class QRLWhitelist;

class QRLViewController : public QRLBridgeHost, public std::enable_shared_from_this<QRLViewController> {
public:
    /// The source fatal configuration defects are reported against.
    static constexpr const char* kSourceName = "QuorvelLib/Classes/QRLViewController";

    using PluginObjects = std::map<std::string, std::shared_ptr<QRLPlugin>>;  // class name → plugin, owned
    using PluginsMap = std::map<std::string, std::string>;  // lower-cased service name → class name

    /// A new controller of class C, its private initialisation done (config.xml read).
    template <class C = QRLViewController, class... Args>
    static std::shared_ptr<C> create(Args&&... args) {
        auto controller = std::make_shared<C>(std::forward<Args>(args)...);
        controller->init_();
        return controller;
    }

    QRLViewController();
    /// Disposes the command queue and every plugin.
    ~QRLViewController() override;
    QRLViewController(const QRLViewController&) = delete;
    QRLViewController& operator=(const QRLViewController&) = delete;

    /// The private initialisation; runs once (later calls do nothing): creates the command queue,
    /// then the command delegate, writes the start-up banner and reads the configuration.
    virtual void init_();
    /// Reads config.xml from the main bundle into the registry, the settings and the whitelist.
    /// A missing or malformed file stops the program (it is a defect of the application build).
    virtual void loadSettings();

    // QRLBridgeHost
    std::shared_ptr<Platform::WebView> webView() const override { return webView_; }
    std::shared_ptr<QRLCommandDelegate> commandDelegate() const override;
    std::shared_ptr<QRLCommandQueue> commandQueue() const override { return _commandQueue; }
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName) override;
    QRLValue settings() const override;
    std::string userAgent() const override;
    std::string wwwFolderName() const override { return wwwFolderName_; }
    std::shared_ptr<QRLWhitelist> whitelist() const override { return whitelist_; }

    /// True when there is no whitelist, otherwise its answer (a refusal logs the rejection line).
    bool URLisAllowed(const Platform::URL& url) const;

    /// The web view (owned). Plugins created from now on serve it.
    void setWebView(std::shared_ptr<Platform::WebView> webView) { webView_ = std::move(webView); }

    // The plugin registry.
    /// Links the plugin to this controller and its command delegate, stores it under the class
    /// name (replacing an earlier one) and calls its pluginInitialize.
    void registerPluginWithClassName(const std::shared_ptr<QRLPlugin>& plugin, const std::string& className);
    /// The same, stored under the plugin's own class name, and maps the service name to it.
    void registerPluginWithPluginName(const std::shared_ptr<QRLPlugin>& plugin, const std::string& pluginName);
    /// Creates the plugins config.xml marks to load with the view, in order, timing each.
    void createStartupPlugins();

    /// Absent until config.xml was read.
    const std::optional<PluginObjects>& pluginObjects() const { return pluginObjects_; }
    const std::optional<PluginsMap>& pluginsMap() const { return pluginsMap_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    void setPluginsMap(std::optional<PluginsMap> map) { pluginsMap_ = std::move(map); }
    void setStartupPluginNames(std::vector<std::string> names) { startupPluginNames_ = std::move(names); }

    // Settings, keyed by lower-cased name.
    std::optional<QRLValue> settingForKey(const std::string& key) const;
    void setSetting(const QRLValue& value, const std::string& key);
    void setSettings(std::optional<QRLValue> settings) { settings_ = std::move(settings); }
    void setWhitelist(std::shared_ptr<QRLWhitelist> whitelist) { whitelist_ = std::move(whitelist); }
    void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }
    const std::string& startPage() const { return startPage_; }
    void setStartPage(std::string page) { startPage_ = std::move(page); }
    const std::shared_ptr<Platform::XMLParser>& configParser() const { return configParser_; }
    /// When set, the base of this controller's user agent.
    const std::optional<std::string>& baseUserAgent() const { return baseUserAgent_; }
    void setBaseUserAgent(std::optional<std::string> agent) { baseUserAgent_ = std::move(agent); }
    bool initialized() const { return initialized_; }

    /// The memory warning: plugins waiting for a pending operation keep the view's memory; the
    /// view is purged only when none does.
    virtual void didReceiveMemoryWarning();

protected:
    /// The command queue and delegate this controller uses; the application's controller gives
    /// its own kinds. Called once, queue first.
    virtual std::shared_ptr<QRLCommandQueue> newCommandQueue();
    virtual std::shared_ptr<QRLCommandDelegateImpl> newCommandDelegate();
    /// The platform's own memory purge of the controller's view.
    virtual void purgeViewMemory() {}

private:
    std::shared_ptr<QRLCommandDelegateImpl> _commandDelegate;  // owned
    std::shared_ptr<QRLCommandQueue> _commandQueue;            // owned
    bool initialized_ = false;
    std::shared_ptr<Platform::WebView> webView_;  // owned
    std::optional<PluginObjects> pluginObjects_;
    std::optional<PluginsMap> pluginsMap_;
    std::shared_ptr<QRLWhitelist> whitelist_;
    std::vector<std::string> startupPluginNames_;
    std::shared_ptr<Platform::XMLParser> configParser_;  // kept after loading
    std::optional<QRLValue> settings_;                   // keys lower-cased
    std::string wwwFolderName_ = "www";
    std::string startPage_ = "index.html";
    std::optional<std::string> baseUserAgent_;
};
