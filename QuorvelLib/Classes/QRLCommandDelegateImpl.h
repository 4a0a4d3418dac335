#pragma once
// The controller's command delegate: results become callback scripts, every evaluation collects
// the batch the page queued meanwhile and runs it.
//
// Threads: as QRLCommandDelegate says; sendPluginResult and evalJs(js) may come from any thread
// and reach evalJsHelper, which asks which thread it is on before it reads anything of the main
// thread's. evalJsHelper2 and flushCommandQueueWithDelayedJs run on the main thread only (they
// assert it), and the delayed-responses flag is read and written there only. The references to
// the controller and the queue are set once, at construction, and never change.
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
    void sendPluginResult(QRLPluginResult::Ptr result,
                          const std::optional<std::string>& callbackId) override;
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
    /// Callable from any thread.
    void evalJsHelper(std::string js);
    /// Evaluates and runs the batch the script returns. Main thread only.
    void evalJsHelper2(const std::string& js);

  private:
    std::weak_ptr<QRLBridgeHost> _viewController;
    std::weak_ptr<QRLCommandQueue> _commandQueue;
    bool _delayResponses = false;  // main thread only
};
