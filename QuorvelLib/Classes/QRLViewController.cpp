#include "QuorvelLib/Classes/QRLViewController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/XMLParser.h"
#include "QuorvelLib/Classes/QRLAssert.h"
#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"
#include "QuorvelLib/Classes/QRLCommandQueue.h"
#include "QuorvelLib/Classes/QRLConfigParser.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "QuorvelLib/Classes/QRLPluginFactory.h"
#include "QuorvelLib/Classes/QRLTimer.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

QRLViewController::QRLViewController() = default;

QRLViewController::~QRLViewController() {
    if (_commandQueue) _commandQueue->dispose();
    if (pluginObjects_) {
        for (auto& [className, plugin] : *pluginObjects_) {
            if (plugin) plugin->dispose();
        }
    }
}

std::shared_ptr<QRLCommandQueue> QRLViewController::newCommandQueue() {
    return std::make_shared<QRLCommandQueue>(weak_from_this());
}

std::shared_ptr<QRLCommandDelegateImpl> QRLViewController::newCommandDelegate() {
    return std::make_shared<QRLCommandDelegateImpl>(shared_from_this());
}

void QRLViewController::init_() {
    if (initialized_) return;
    // The delegate takes the queue from the controller, so the queue comes first.
    _commandQueue = newCommandQueue();
    _commandDelegate = newCommandDelegate();
    QRLLog("Ostrand Quorvel native platform version %@ is starting.", QRLFormat("%d.%d.%d", 3, 8, 0));
    initialized_ = true;
    loadSettings();
}

void QRLViewController::loadSettings() {
    QRLConfigParser delegate;
    const auto path = Platform::Bundle::mainBundle().pathForResource("config", "xml");
    QRLAssert(path.has_value(), kSourceName,
              "ERROR: config.xml does not exist. Please run quorvel-ios/bin/quorvel_plist_to_config_xml "
              "path/to/project.");
    std::shared_ptr<Platform::XMLParser> parser = Platform::XMLParser::parserWithContentsOfFile(*path);
    configParser_ = parser;
    if (!parser) {
        QRLLog("Failed to initialize XML parser.");
        return;
    }
    parser->setDelegate(&delegate);
    parser->parse();  // a malformed file never returns from here
    parser->setDelegate(nullptr);

    pluginsMap_ = std::move(delegate.pluginsDict());
    startupPluginNames_ = std::move(delegate.startupPluginNames());
    whitelist_ = std::make_shared<QRLWhitelist>(delegate.whitelistHosts());
    settings_ = std::move(delegate.settings());
    wwwFolderName_ = "www";
    startPage_ = delegate.startPage().value_or("index.html");
    pluginObjects_.emplace();
}

std::shared_ptr<QRLCommandDelegate> QRLViewController::commandDelegate() const { return _commandDelegate; }

QRLValue QRLViewController::settings() const { return settings_.value_or(QRLValue::object()); }

std::string QRLViewController::userAgent() const { return baseUserAgent_.value_or(std::string()); }

bool QRLViewController::URLisAllowed(const Platform::URL& url) const {
    return !whitelist_ || whitelist_->URLIsAllowed(url);
}

std::optional<QRLValue> QRLViewController::settingForKey(const std::string& key) const {
    if (!settings_) return std::nullopt;
    const auto it = settings_->find(Platform::lowercaseString(key));
    if (it == settings_->end()) return std::nullopt;
    return *it;
}

void QRLViewController::setSetting(const QRLValue& value, const std::string& key) {
    if (settings_) (*settings_)[Platform::lowercaseString(key)] = value;
}

std::shared_ptr<QRLPlugin> QRLViewController::getCommandInstance(const std::string& pluginName) {
    if (!pluginsMap_) return nullptr;
    const auto mapped = pluginsMap_->find(Platform::lowercaseString(pluginName));
    if (mapped == pluginsMap_->end()) return nullptr;
    const std::string className = mapped->second;

    if (pluginObjects_) {
        if (auto it = pluginObjects_->find(className); it != pluginObjects_->end() && it->second) return it->second;
    }
    auto plugin = QRLPluginFactory::shared().createPlugin(className);
    if (!plugin) {
        QRLLog("QRLPlugin class %@ (pluginName: %@) does not exist.", className, pluginName);
        return nullptr;
    }
    plugin->initWithWebView(webView_);
    registerPluginWithClassName(plugin, className);
    return plugin;
}

void QRLViewController::registerPluginWithClassName(const std::shared_ptr<QRLPlugin>& plugin,
                                                    const std::string& className) {
    if (!plugin) return;
    plugin->setViewController(weak_from_this().lock());
    plugin->setCommandDelegate(_commandDelegate);
    if (pluginObjects_) (*pluginObjects_)[className] = plugin;
    plugin->pluginInitialize();
}

void QRLViewController::registerPluginWithPluginName(const std::shared_ptr<QRLPlugin>& plugin,
                                                     const std::string& pluginName) {
    if (!plugin) return;
    const std::string className = plugin->className();
    plugin->setViewController(weak_from_this().lock());
    plugin->setCommandDelegate(_commandDelegate);
    if (pluginObjects_) (*pluginObjects_)[className] = plugin;
    if (pluginsMap_) (*pluginsMap_)[Platform::lowercaseString(pluginName)] = className;
    plugin->pluginInitialize();
}

void QRLViewController::createStartupPlugins() {
    if (startupPluginNames_.empty()) return;
    QRLTimer::start("TotalPluginStartup");
    // A copy: a plugin's initialisation may not change the list we walk.
    const std::vector<std::string> names = startupPluginNames_;
    for (const auto& name : names) {
        QRLTimer::start(name);
        getCommandInstance(name);
        QRLTimer::stop(name);
    }
    QRLTimer::stop("TotalPluginStartup");
}

void QRLViewController::didReceiveMemoryWarning() {
    bool doPurge = true;
    if (pluginObjects_) {
        for (const auto& [className, plugin] : *pluginObjects_) {
            if (plugin && plugin->hasPendingOperation()) {
                QRLLog("Plugin '%@' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.",
                       className);
                doPurge = false;
            }
        }
    }
    if (doPurge) purgeViewMemory();
}
