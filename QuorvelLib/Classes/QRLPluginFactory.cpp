/*
 * Maps class names to functions that make plugins, so a plugin can be created from its name alone.
 * The shared table starts with one entry and changes through registration and removal, with the
 * mutex held for each lookup or change.
 */
#include "QuorvelLib/Classes/QRLPluginFactory.h"

#include "QuorvelLib/Classes/QRLHandleOpenURL.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace {

template <class P>
std::pair<const std::string, QRLPluginFactory::Factory> plugin(const char* className) {
    // make_shared gives the plugin the shared owner that initWithWebView needs for its
    // subscriptions.
    return {className, [] { return std::make_shared<P>(); }};
}

}  // namespace

QRLPluginFactory::QRLPluginFactory()
    : factories_{
          // The shell's own plugin class; the application registers the others
          // (App/BuiltinPlugins.cpp).
          plugin<QRLHandleOpenURL>("QRLHandleOpenURL"),
      } {}

QRLPluginFactory& QRLPluginFactory::shared() {
    static QRLPluginFactory factory;
    return factory;
}

std::shared_ptr<QRLPlugin> QRLPluginFactory::createPlugin(const std::string& className) const {
    // Copied out under the lock and called after it is released, so a plugin's constructor may
    // itself use this registry.
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        const auto it = factories_.find(className);
        if (it == factories_.end()) return nullptr;
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

bool QRLPluginFactory::hasPluginClass(const std::string& className) const {
    std::lock_guard lock(mutex_);
    return factories_.count(className) != 0;
}

std::vector<std::string> QRLPluginFactory::pluginClassNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, factory] : factories_) names.push_back(name);
    return names;
}

void QRLPluginFactory::registerPluginClass(const std::string& className, Factory factory) {
    std::lock_guard lock(mutex_);
    // Registering a name again replaces its factory; plugins already created are unaffected.
    factories_[className] = std::move(factory);
}

void QRLPluginFactory::unregisterPluginClass(const std::string& className) {
    std::lock_guard lock(mutex_);
    factories_.erase(className);
}
