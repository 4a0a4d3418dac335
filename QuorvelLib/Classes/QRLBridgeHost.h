#pragma once
// What the command queue and the command delegate need of the web-view controller that owns
// them: its web view, its bridge objects, its plugin registry and its configuration. The
// controller implements it; tests implement it with a small double.
//
// Threads: main thread, except wwwFolderName and whitelist, which are fixed once the controller
// is initialised and which the command delegate may ask from any thread.
#include <memory>
#include <string>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {
class WebView;
}
class QRLCommandDelegate;
class QRLCommandQueue;
class QRLPlugin;
class QRLWhitelist;

class QRLBridgeHost {
  public:
    virtual ~QRLBridgeHost() = default;

    virtual std::shared_ptr<Platform::WebView> webView() const = 0;
    virtual std::shared_ptr<QRLCommandDelegate> commandDelegate() const = 0;
    virtual std::shared_ptr<QRLCommandQueue> commandQueue() const = 0;

    /// The registry: the plugin serving `pluginName` (case-insensitive), created on first use;
    /// absent when the service is unknown.
    virtual std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName) = 0;

    /// Configuration preferences, keys lower-cased.
    virtual QRLValue settings() const = 0;
    virtual std::string userAgent() const = 0;
    /// Name of the web folder inside the bundle ("www").
    virtual std::string wwwFolderName() const = 0;
    /// The network-access whitelist read from the configuration; absent when there is none.
    virtual std::shared_ptr<QRLWhitelist> whitelist() const { return nullptr; }
};
