#pragma once
// The controller's command delegate: results become callback scripts, every evaluation collects
// the batch the page queued meanwhile and runs it.
//
// Threads: as QRLCommandDelegate says; sendPluginResult and evalJs(js) may come from any thread
// and reach evalJsHelper, which asks which thread it is on before it reads anything of the main
// thread's. evalJsHelper2 and flushCommandQueueWithDelayedJs run on the main thread only (they
// assert it), and the delayed-responses flag is read and written there only. The references to
// the controller and the queue are set once, at construction, and never change.
//
// Gathering: callback scripts and scheduled scripts are not evaluated one by one. They are
// gathered, in the order they were sent (from any thread, under one lock), and evaluated
// together, as one script that runs each in its own try and returns every batch the page handed
// back, in order. What is gathered reaches the page before the command run yields or returns,
// before any other evaluation, load, reload or stop of the web view (its before-use hook), and
// otherwise on the main-queue turn the first of them asked for; results sent for a page whose
// load has started since are dropped, never delivered to the next page.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvelLib/Classes/QRLCommandDelegate.h"

namespace Platform {
class WebView;
}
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

    /// Evaluates what was gathered so far, at most this many bytes of script at a time.
    static constexpr std::size_t kMaxGatheredScriptBytes = 1 << 20;
    /// Evaluates every gathered script now and hands their batches to the queue (without
    /// running them); true when it evaluated any. Main thread.
    bool flushGatheredScripts();

  private:
    struct Gathered {
        std::string script;       // the whole script, as it would be evaluated alone
        std::uint64_t page = 0;   // the queue's page number when it was sent
        bool isCallback = false;  // a result (dropped when its page has gone)
        bool keepsCallback = false;
        bool messageAbsent = false;  // a result whose message is written "(null)"
        std::string callbackId;      // of a result
    };

    void gather(Gathered item);
    /// Turns a result's script, in place, into the JSON array of its nativeCallback arguments,
    /// ["<id>",<status>,<message>,<keep>].
    static void turnIntoArguments(Gathered& item);
    /// Whether a result may go to the page now shown: not when it was sent before that page
    /// started, nor when it answers a command of an earlier page. Forgets a callback whose last
    /// answer this is.
    bool isForTheCurrentPage(const Gathered& item, QRLCommandQueue* queue);
    /// Connects the queue's run and the web view's before-use hook to the gathered scripts.
    void connectGathering();
    void evaluateGathered(const std::vector<Gathered*>& items);

    std::weak_ptr<QRLBridgeHost> _viewController;
    std::weak_ptr<QRLCommandQueue> _commandQueue;
    bool _delayResponses = false;  // main thread only

    std::mutex gatheredLock_;
    std::vector<Gathered> gathered_;  // guarded by gatheredLock_
    std::size_t gatheredBytes_ = 0;   // guarded by gatheredLock_
    bool flushScheduled_ = false;     // a main-queue turn will flush; guarded by gatheredLock_
    bool flushing_ = false;           // main thread only
    std::weak_ptr<Platform::WebView> hookedWebView_;  // main thread only
    bool queueConnected_ = false;                     // main thread only
};
