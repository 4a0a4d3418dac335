#pragma once
// Receives the web content's command batches, keeps them in arrival order and runs each
// command on the main thread against the plugin that serves it. Long batches are parsed on the
// global queue without losing their place.
//
// Threads: every member runs on the main thread (the entry points assert it). The only work done
// elsewhere is the parse of a long batch on the global queue; it fills its batch holder under the
// holder's lock and asks the main thread for a new run, so the queue itself is never touched from
// there.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Foundation/QRLValue.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"

namespace Platform {
class WebView;
}
class QRLBridgeHost;

class QRLCommandQueue : public std::enable_shared_from_this<QRLCommandQueue> {
  public:
    /// Batches longer than this many UTF-16 code units are parsed in the background.
    static constexpr std::size_t kSynchronousParseLimit = 4095;
    /// A run gives the main thread back once it has used this long and work remains.
    static constexpr double kMaxExecutionSeconds = 0.008;
    /// An action taking longer than this on the main thread is reported.
    static constexpr double kSlowActionMilliseconds = 10.0;

    explicit QRLCommandQueue(std::weak_ptr<QRLBridgeHost> viewController);
    virtual ~QRLCommandQueue();

    void dispose();
    void resetRequestId();
    void enqueueCommandBatch(const std::string& batchJSON);
    /// Evaluates `script` (whose value is the page's queued batch) in `webView` and appends the
    /// value as a batch. When the web view stops waiting before the page answers, the batch
    /// keeps its place: later batches wait behind it until the page's late value fills it, so a
    /// busy page loses no command and their order holds.
    void enqueueCommandsFromEvaluation(Platform::WebView& webView, const std::string& script);
    /// The same for a script that delivers many results at once and whose value is a JSON array
    /// of the batches the page returned, in order (the empty text when all were empty). Each
    /// batch keeps its place as above; a late value fills one place with all of them, in order.
    void enqueueCommandsFromGatheredEvaluation(Platform::WebView& webView,
                                               const std::string& script);
    /// The same for results delivered as calls of one page function
    /// (WebView::callFunctionKeepingLateAnswer), whose values are the batches.
    void enqueueCommandsFromGatheredCall(Platform::WebView& webView,
                                         const std::string& functionPath,
                                         const std::string& argumentListsJSON);
    /// Evaluates the scripts someone holds back for this queue's web view; true when it
    /// evaluated any. A run calls it before it yields and before it returns, and runs what the
    /// scripts' batches bring in the same run. Main thread.
    void setGatheredScriptsFlusher(std::function<bool()> flusher) {
        gatheredScriptsFlusher_ = std::move(flusher);
    }
    /// Counts page-load starts (resetRequestId); readable from any thread, so that a result can
    /// note which page it was sent for.
    std::uint64_t pageNumber() const { return pageNumber_.load(std::memory_order_acquire); }
    /// Whether `callbackId` is the callback of a command run for an earlier page and not of one
    /// run since the current page started. Main thread.
    bool isCallbackOfAGonePage(const std::string& callbackId) const {
        return !goneCallbacks_.empty() && goneCallbacks_.count(callbackId) > 0 &&
               pageCallbacks_.count(callbackId) == 0;
    }
    /// The last answer for `callbackId` has been delivered or dropped: it is forgotten. Main
    /// thread.
    void callbackEnded(const std::string& callbackId) {
        if (!pageCallbacks_.empty()) pageCallbacks_.erase(callbackId);
        if (!goneCallbacks_.empty()) goneCallbacks_.erase(callbackId);
    }
    /// An answer for `callbackId` is being sent on the main thread while a command runs; `last`
    /// when it does not keep the callback. A command whose last answer was sent before it
    /// returned is never waited for, so it is not noted among its page's callbacks. Main thread.
    void answerSentDuringCommand(const std::string& callbackId, bool last) {
        if (runningCallbackId_ && *runningCallbackId_ == callbackId) runningCommandAnswered_ = last;
    }
    void processXhrExecBridgePoke(const QRLValue& requestId);
    void fetchCommandsFromJs();
    void executePending();
    /// Runs one command; true when the plugin's action was invoked.
    virtual bool execute(const QRLInvokedUrlCommand& command);
    /// True while executePending runs further up the main thread's stack. Main thread only.
    bool currentlyExecuting() const { return _startExecutionTime > 0; }

  private:
    // Empty while its batch is being parsed; then the batch's commands, built where it was
    // parsed (none when it failed).
    struct BatchHolder {
        std::mutex lock;
        std::optional<std::vector<QRLInvokedUrlCommand>> commands;
        std::size_t next = 0;  // commands before this index have been taken (main thread only)
    };

    /// The commands of a batch text, in order; malformed ones are logged and left out.
    static std::vector<QRLInvokedUrlCommand> parseBatch(const std::string& text);
    /// The batches of a gathered evaluation's value, in order; empty ones left out.
    static std::vector<std::string> gatheredBatches(const std::string& value);
    /// Appends the batches of the value `ask` gets from the web view (given the late answer to
    /// pass on), or keeps their place when it gives up.
    void enqueueGatheredBatches(
        const std::function<std::optional<std::string>(std::function<void(const std::string&)>)>&
            ask);
    /// Runs queued commands until the queue is empty, waits for a parse, or the run has used
    /// its time; true in the last case.
    bool runQueuedCommands();
    /// Runs one command of the queue through execute(), noting its callback for its page.
    void runCommand(const QRLInvokedUrlCommand& command);
    /// Whether a batch is parsed in the background: over kSynchronousParseLimit UTF-16 units.
    static bool isLongBatch(const std::string& batchJSON);
    bool flushGatheredScripts();
    /// Parses `batchJSON` into `holder`: at once, or in the background when it is long.
    void fill(const std::shared_ptr<BatchHolder>& holder, const std::string& batchJSON);

    std::int64_t _lastCommandQueueFlushRequestId = 0;
    std::weak_ptr<QRLBridgeHost> _viewController;
    std::deque<std::shared_ptr<BatchHolder>> _queue;
    double _startExecutionTime = 0;
    std::function<bool()> gatheredScriptsFlusher_;
    std::atomic<std::uint64_t> pageNumber_{0};
    // Callbacks still waiting for their last answer: of the current page's commands, and of
    // earlier pages' (main thread only).
    std::unordered_set<std::string> pageCallbacks_;
    std::unordered_set<std::string> goneCallbacks_;
    // The callback of the command being run, and whether its last answer has been sent.
    const std::optional<std::string>* runningCallbackId_ = nullptr;
    bool runningCommandAnswered_ = false;
    // When the last command run by execute() ended (the run's clock reads it).
    double lastCommandEnded_ = 0;
};
