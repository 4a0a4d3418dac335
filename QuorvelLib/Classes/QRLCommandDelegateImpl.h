#pragma once
// The controller's command delegate: results become callback scripts, every evaluation collects
// the batch the page queued meanwhile and runs it.
#include <memory>

#include "QuorvelLib/Classes/QRLCommandDelegate.h"

class QRLBridgeHost;
class QRLCommandQueue;

class QRLCommandDelegateImpl : public QRLCommandDelegate,
                               public std::enable_shared_from_this<QRLCommandDelegateImpl> {
public:
    /// Longest callback id accepted, in UTF-16 code units.
    static constexpr std::size_t kMaxCallbackIdLength = 100;

    /// Stores the controller and its command queue (both weakly).
    explicit QRLCommandDelegateImpl(const std::shared_ptr<QRLBridgeHost>& viewController);

    std::optional<std::string> pathForResource(const std::string& resourcepath) override;
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& pluginName) override;
    void sendPluginResult(QRLPluginResult::Ptr result, const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> block) override;
    std::string userAgent() override;
    bool URLIsWhitelisted(const Platform::URL& url) override;
    QRLValue settings() override;

    /// Runs the queue with every result and script of the commands it runs evaluated later.
    void flushCommandQueueWithDelayedJs();
    /// Present, at most 100 characters, each an ASCII letter, digit, ".", "_" or "-".
    bool isValidCallbackId(const std::optional<std::string>& callbackId) const;
    /// Evaluates now when a command run is in progress on the main thread, otherwise later.
    void evalJsHelper(const std::string& js);
    /// Evaluates on the main thread and runs the batch the script returns.
    void evalJsHelper2(const std::string& js);

private:
    std::weak_ptr<QRLBridgeHost> _viewController;
    std::weak_ptr<QRLCommandQueue> _commandQueue;
    bool _delayResponses = false;  // main thread only
};
