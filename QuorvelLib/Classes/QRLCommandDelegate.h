#pragma once
// The one service through which plugins answer the web content, evaluate scripts, run
// background work and find other plugins.
//
// Threads: sendPluginResult, evalJs(js) and runInBackground may be called from any thread; the
// scripts they lead to are evaluated on the main thread only, in the order they were queued.
// pathForResource and URLIsWhitelisted only read what does not change after start-up (the bundle,
// the whitelist) and may be asked from any thread as well. getCommandInstance, evalJs(js, false),
// userAgent and settings read or change the controller's state and run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"
#include "QuorvelLib/Classes/QRLPluginResult.h"

namespace Platform {
class URL;
}
class QRLPlugin;

class QRLCommandDelegate {
  public:
    virtual ~QRLCommandDelegate() = default;

    /// Absolute path of a file of the bundle's web folder, by its path relative to that folder.
    virtual std::optional<std::string> pathForResource(const std::string& resourcepath) = 0;
    /// The plugin serving a service name, or absent. Main thread.
    virtual std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName) = 0;
    /// Delivers a result to the page's callback; callable from any thread.
    virtual void sendPluginResult(QRLPluginResult::Ptr result,
                                  const std::optional<std::string>& callbackId) = 0;
    /// Evaluates a script in the page (queued to the main thread) and runs what it queued.
    virtual void evalJs(const std::string& js) = 0;
    /// With `scheduledOnRunLoop` false the script is evaluated at once on the calling thread,
    /// which must be the main thread.
    virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
    /// Runs `block` on the global queue; it must not touch the web view.
    virtual void runInBackground(std::function<void()> block) = 0;
    virtual std::string userAgent() = 0;
    /// True unless the controller's whitelist governs the URL's scheme and refuses the URL
    /// (asked without logging a rejection).
    virtual bool URLIsWhitelisted(const Platform::URL& url) = 0;
    /// Configuration preferences, keys lower-cased.
    virtual QRLValue settings() = 0;
};
