#pragma once
// The one table that turns a plugin class name (as config.xml names it, e.g. "QRLFile") into a
// new plugin object. The shell's own class (QRLHandleOpenURL) is in it from the start; the
// application registers its plugin classes by name (App/BuiltinPlugins.cpp), and a test can add
// classes of its own.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QRLPlugin;

class QRLPluginFactory {
  public:
    using Factory = std::function<std::shared_ptr<QRLPlugin>()>;

    /// The process's table. Callable from any thread, like every member.
    static QRLPluginFactory& shared();

    /// A new, not yet initialised object of the class, or absent when no class has that name
    /// (matched exactly).
    std::shared_ptr<QRLPlugin> createPlugin(const std::string& className) const;
    bool hasPluginClass(const std::string& className) const;
    std::vector<std::string> pluginClassNames() const;

    /// Adds or replaces a class.
    void registerPluginClass(const std::string& className, Factory factory);
    template <class P>
    void registerPluginClass(const std::string& className) {
        registerPluginClass(className, [] { return std::make_shared<P>(); });
    }
    void unregisterPluginClass(const std::string& className);

  private:
    QRLPluginFactory();

    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};
