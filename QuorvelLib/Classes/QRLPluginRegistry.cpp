/*
 * Finds or makes the plugin behind a service name and passes controller-wide questions on to the
 * plugins made so far. A name goes through the service map to a class name, then to the stored
 * object, and to the factory only when there is none; the new object gets its web view, is linked,
 * stored and initialised in that order. Start-up loading takes the same path. The map and the
 * object table can be absent independently, so lookup and storage each check their own.
 */
#include "QuorvelLib/Classes/QRLPluginRegistry.h"

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextValues.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLTimer.h"

void QRLPluginRegistry::loadConfiguration(PluginsMap pluginsMap,
                                          std::vector<std::string> startupPluginNames) {
    Platform::assertMainThread("QRLPluginRegistry::loadConfiguration");
    pluginsMap_ = std::move(pluginsMap);
    startupPluginNames_ = std::move(startupPluginNames);
    // An empty table, not an absent one: registration stores a plugin only when the table exists.
    // Objects held from an earlier load are let go here.
    pluginObjects_.emplace();
}

void QRLPluginRegistry::setPluginsMap(std::optional<PluginsMap> map) {
    Platform::assertMainThread("QRLPluginRegistry::setPluginsMap");
    pluginsMap_ = std::move(map);
}

void QRLPluginRegistry::setStartupPluginNames(std::vector<std::string> names) {
    Platform::assertMainThread("QRLPluginRegistry::setStartupPluginNames");
    startupPluginNames_ = std::move(names);
}

void QRLPluginRegistry::link(QRLPlugin& plugin, const Links& links) {
    plugin.setViewController(links.viewController);
    plugin.setCommandDelegate(links.commandDelegate);
}

std::shared_ptr<QRLPlugin> QRLPluginRegistry::getCommandInstance(const std::string& pluginName,
                                                                 const Links& links) {
    Platform::assertMainThread("QRLPluginRegistry::getCommandInstance");
    if (!pluginsMap_) return nullptr;
    // The map's keys are lower-cased, so "File" and "FILE" both look up "file".
    const auto mapped = pluginsMap_->find(Platform::lowercaseString(pluginName));
    if (mapped == pluginsMap_->end()) return nullptr;
    const std::string className = mapped->second;

    // A stored null counts as not made yet. Without a table nothing is kept, so each call makes a
    // new plugin.
    if (pluginObjects_) {
        if (auto it = pluginObjects_->find(className); it != pluginObjects_->end() && it->second)
            return it->second;
    }
    auto plugin = QRLPluginFactory::shared().createPlugin(className);
    if (!plugin) {
        QRLLog("QRLPlugin class %@ (pluginName: %@) does not exist.", className, pluginName);
        return nullptr;
    }
    // Only plugins made here get the web view; link does not pass it on to one that is registered
    // ready-made.
    plugin->initWithWebView(links.webView);
    registerPluginWithClassName(plugin, className, links);
    return plugin;
}

void QRLPluginRegistry::registerPluginWithClassName(const std::shared_ptr<QRLPlugin>& plugin,
                                                    const std::string& className,
                                                    const Links& links) {
    Platform::assertMainThread("QRLPluginRegistry::registerPluginWithClassName");
    if (!plugin) return;
    // Links and table entry come before pluginInitialize, so that call can already use the
    // controller and command delegate, and a lookup of this class from inside it finds this object
    // instead of making a second one.
    link(*plugin, links);
    if (pluginObjects_) (*pluginObjects_)[className] = plugin;
    plugin->pluginInitialize();
}

void QRLPluginRegistry::registerPluginWithPluginName(const std::shared_ptr<QRLPlugin>& plugin,
                                                     const std::string& pluginName,
                                                     const Links& links) {
    Platform::assertMainThread("QRLPluginRegistry::registerPluginWithPluginName");
    if (!plugin) return;
    const std::string className = plugin->className();
    link(*plugin, links);
    if (pluginObjects_) (*pluginObjects_)[className] = plugin;
    // Also done before initialisation; an existing entry for the service name now leads to this
    // class.
    if (pluginsMap_) (*pluginsMap_)[Platform::lowercaseString(pluginName)] = className;
    plugin->pluginInitialize();
}

void QRLPluginRegistry::createStartupPlugins(const Links& links) {
    Platform::assertMainThread("QRLPluginRegistry::createStartupPlugins");
    if (startupPluginNames_.empty()) return;
    QRLTimer::start("TotalPluginStartup");
    // A copy: a plugin's initialisation may not change the list we walk.
    const std::vector<std::string> names = startupPluginNames_;
    for (const auto& name : names) {
        QRLTimer::start(name);
        // The result is not needed: a name that yields no plugin does not stop the ones after it.
        getCommandInstance(name, links);
        QRLTimer::stop(name);
    }
    QRLTimer::stop("TotalPluginStartup");
}

bool QRLPluginRegistry::pluginOverridesLoad(const Platform::URLRequest& request,
                                            Platform::NavigationType navigationType) const {
    Platform::assertMainThread("QRLPluginRegistry::pluginOverridesLoad");
    if (!pluginObjects_) return false;
    // A copy: a plugin's answer may change the registry.
    const PluginObjects plugins = *pluginObjects_;
    // Plugins are asked in class-name order and the first true ends the search. The copied
    // pointers also keep each plugin alive during the loop.
    for (const auto& [className, plugin] : plugins) {
        if (plugin && plugin->shouldOverrideLoadWithRequest(request, navigationType)) return true;
    }
    return false;
}

bool QRLPluginRegistry::mayPurgeMemory() const {
    Platform::assertMainThread("QRLPluginRegistry::mayPurgeMemory");
    bool doPurge = true;
    if (!pluginObjects_) return doPurge;
    for (const auto& [className, plugin] : *pluginObjects_) {
        if (plugin && plugin->hasPendingOperation()) {
            QRLLog(
                "Plugin '%@' has a pending operation, memory purge is delayed for "
                "didReceiveMemoryWarning.",
                className);
            // No early return, so every waiting plugin gets its log line.
            doPurge = false;
        }
    }
    return doPurge;
}

void QRLPluginRegistry::disposeAll() {
    Platform::assertMainThread("QRLPluginRegistry::disposeAll");
    if (!pluginObjects_) return;
    for (auto& [className, plugin] : *pluginObjects_) {
        if (plugin) plugin->dispose();
    }
}
