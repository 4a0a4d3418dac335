#pragma once
// The plugins of one web-view controller: which class serves each service name, the plugin
// objects made so far, and the services to make while the view loads. A plugin is made the first
// time its service is named and kept until the controller goes away; service names match in any
// letter case, class names exactly, and two services of one class share one plugin.
//
// Every call runs on the main thread (each asserts it): plugins are made, linked, asked and
// disposed there, and the registry has no lock.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/WebViewDelegate.h"

namespace Platform {
class URLRequest;
class WebView;
}  // namespace Platform
class QRLCommandDelegate;
class QRLPlugin;
class QRLPluginHost;

class QRLPluginRegistry {
  public:
    using PluginObjects =
        std::map<std::string, std::shared_ptr<QRLPlugin>>;  // class name → plugin, owned
    using PluginsMap = std::map<std::string, std::string>;  // lower-cased service name → class name

    /// What a plugin is linked to when it is registered: the controller and its command delegate
    /// (the plugin holds both weakly), and the web view a newly made plugin serves.
    struct Links {
        std::shared_ptr<QRLPluginHost> viewController;
        std::shared_ptr<QRLCommandDelegate> commandDelegate;
        std::shared_ptr<Platform::WebView> webView;
    };

    QRLPluginRegistry() = default;
    QRLPluginRegistry(const QRLPluginRegistry&) = delete;
    QRLPluginRegistry& operator=(const QRLPluginRegistry&) = delete;

    /// The configuration's plugin map and start-up list; from now on the registry holds plugins.
    void loadConfiguration(PluginsMap pluginsMap, std::vector<std::string> startupPluginNames);

    /// The plugin serving `pluginName`, made through the plugin factory and registered on first
    /// use; absent (without a log line) for a service that is not mapped, and absent with a log
    /// line when the mapped class does not exist.
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName,
                                                  const Links& links);
    /// Links the plugin, stores it under `className` (replacing an earlier one) and calls its
    /// pluginInitialize.
    void registerPluginWithClassName(const std::shared_ptr<QRLPlugin>& plugin,
                                     const std::string& className, const Links& links);
    /// The same, stored under the plugin's own class name, and maps the service name to it.
    void registerPluginWithPluginName(const std::shared_ptr<QRLPlugin>& plugin,
                                      const std::string& pluginName, const Links& links);
    /// Makes the start-up services' plugins in order, each timed, and all of them together.
    void createStartupPlugins(const Links& links);

    /// True when a plugin takes over the navigation to `request`.
    bool pluginOverridesLoad(const Platform::URLRequest& request,
                             Platform::NavigationType navigationType) const;
    /// Logs each plugin that waits for a pending operation; true when none does, so the
    /// controller's view may give up its memory.
    bool mayPurgeMemory() const;
    /// Clears every plugin's links; the controller is going away.
    void disposeAll();

    /// Absent until the configuration was read.
    const std::optional<PluginObjects>& pluginObjects() const { return pluginObjects_; }
    const std::optional<PluginsMap>& pluginsMap() const { return pluginsMap_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    void setPluginsMap(std::optional<PluginsMap> map);
    void setStartupPluginNames(std::vector<std::string> names);

  private:
    /// Sets the plugin's controller and command-delegate links.
    static void link(QRLPlugin& plugin, const Links& links);

    std::optional<PluginObjects> pluginObjects_;
    std::optional<PluginsMap> pluginsMap_;
    std::vector<std::string> startupPluginNames_;
};
