#include "QuorvelLib/Classes/QRLCommandQueue.h"

#include <chrono>
#include <exception>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLBridgeHost.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"
#include "QuorvelLib/Classes/QRLJSONSerializing.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace {

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Puts `_startExecutionTime` back to 0 however the run ends, so an exception leaving a plugin
// action does not leave the queue believing a run is in progress.
class ExecutionScope {
  public:
    explicit ExecutionScope(double& start) : start_(start) { start_ = nowSeconds(); }
    ~ExecutionScope() { start_ = 0; }
    ExecutionScope(const ExecutionScope&) = delete;
    ExecutionScope& operator=(const ExecutionScope&) = delete;

  private:
    double& start_;
};

}  // namespace

QRLCommandQueue::QRLCommandQueue(std::weak_ptr<QRLBridgeHost> viewController)
    : _viewController(std::move(viewController)) {}

QRLCommandQueue::~QRLCommandQueue() = default;

// After this the queue finds no controller: fetches do nothing, and commands still waiting are
// logged as having no plugin.
void QRLCommandQueue::dispose() {
    Platform::assertMainThread("QRLCommandQueue::dispose");
    _viewController.reset();
}

// Marks the change to a new page. The next poke must carry id 1 again, results stamped with the
// old page number become stale, and the old page's callback ids move to the gone set, by which
// late answers to them are recognised.
void QRLCommandQueue::resetRequestId() {
    Platform::assertMainThread("QRLCommandQueue::resetRequestId");
    _lastCommandQueueFlushRequestId = 0;
    pageNumber_.fetch_add(1, std::memory_order_acq_rel);
    goneCallbacks_.merge(pageCallbacks_);
    pageCallbacks_.clear();
}

std::vector<QRLInvokedUrlCommand> QRLCommandQueue::parseBatch(const std::string& text) {
    // The commands are built straight from the parsed text; no value of the whole batch is made.
    std::vector<QRLInvokedUrlCommand> commands;
    std::string error;
    const bool parsed = Platform::JSONSerialization::visit(
        text, false,
        [&](const Platform::JSONElement& batch) {
            if (batch.kind() != Platform::JSONElement::Kind::Array) {
                QRLLog("ERROR: Command batch is not a JSON array; the batch is dropped.");
                return;
            }
            commands.reserve(batch.size());
            batch.forEach([&](const Platform::JSONElement& entry) {
                if (auto command = QRLInvokedUrlCommand::fromJsonElement(entry))
                    commands.push_back(std::move(*command));
            });
        },
        &error);
    // Logged as the JSON operation logs it; the batch is dropped.
    if (!parsed) QRLLog("NSString JSONObject error: %@", error);
    return commands;
}

void QRLCommandQueue::enqueueCommandBatch(const std::string& batchJSON) {
    Platform::assertMainThread("QRLCommandQueue::enqueueCommandBatch");
    if (batchJSON.empty()) return;
    auto holder = std::make_shared<BatchHolder>();
    _queue.push_back(holder);
    fill(holder, batchJSON);
}

bool QRLCommandQueue::isLongBatch(const std::string& batchJSON) {
    // A UTF-16 code unit takes one to three bytes of UTF-8, so most texts are judged by their
    // byte count alone.
    if (batchJSON.size() <= kSynchronousParseLimit) return false;
    if (batchJSON.size() > 3 * kSynchronousParseLimit) return true;
    return Platform::utf16Length(batchJSON) > kSynchronousParseLimit;
}

void QRLCommandQueue::fill(const std::shared_ptr<BatchHolder>& holder,
                           const std::string& batchJSON) {
    if (isLongBatch(batchJSON)) {
        std::weak_ptr<QRLCommandQueue> weakSelf = weak_from_this();
        Platform::GlobalQueue::shared().async([holder, batchJSON, weakSelf] {
            auto parsed = parseBatch(batchJSON);
            {
                std::lock_guard lock(holder->lock);
                holder->commands = std::move(parsed);
            }
            Platform::dispatchMain([weakSelf] {
                if (auto self = weakSelf.lock()) self->executePending();
            });
        });
        return;
    }
    auto parsed = parseBatch(batchJSON);
    std::lock_guard lock(holder->lock);
    holder->commands = std::move(parsed);
}

// The answer comes back directly or, when the wait gives up, later through the callback. The outer
// pointer is shared with the callback and stays empty until a place is kept, so the callback can
// tell whether there is one to fill.
void QRLCommandQueue::enqueueCommandsFromEvaluation(Platform::WebView& webView,
                                                    const std::string& script) {
    Platform::assertMainThread("QRLCommandQueue::enqueueCommandsFromEvaluation");
    // The place kept for a late answer; made only when the wait gives up.
    auto kept = std::make_shared<std::shared_ptr<BatchHolder>>();
    std::weak_ptr<QRLCommandQueue> weakSelf = weak_from_this();
    const auto answer = webView.evaluateJavaScriptKeepingLateAnswer(
        script, [kept, weakSelf](const std::string& text) {
            const auto self = weakSelf.lock();
            const auto holder = *kept;
            if (!self || !holder) return;
            if (text.empty()) {
                std::lock_guard lock(holder->lock);
                holder->commands.emplace();  // nothing came: the place is given up
            } else {
                self->fill(holder, text);
            }
            Platform::dispatchMain([weakSelf] {
                if (auto queue = weakSelf.lock()) queue->executePending();
            });
        });
    if (answer) {
        enqueueCommandBatch(*answer);
        return;
    }
    *kept = std::make_shared<BatchHolder>();
    // Takes its position now, so that batches queued before the late answer comes still run after
    // it.
    _queue.push_back(*kept);
}

// For example, the value ["","[1]"] gives one batch, the text "[1]"; entries that are empty or not
// text are skipped.
std::vector<std::string> QRLCommandQueue::gatheredBatches(const std::string& value) {
    std::vector<std::string> batches;
    if (value.empty()) return batches;
    auto parsed = qrl_JSONFragment(value);
    if (!parsed || !parsed->is_array()) {
        QRLLog("ERROR: The answer to a gathered evaluation is not a list of batches; dropped.");
        return batches;
    }
    for (auto& entry : *parsed) {
        if (entry.is_string() && !entry.get_ref<const std::string&>().empty())
            batches.push_back(std::move(entry.get_ref<std::string&>()));
    }
    return batches;
}

void QRLCommandQueue::enqueueCommandsFromGatheredEvaluation(Platform::WebView& webView,
                                                            const std::string& script) {
    Platform::assertMainThread("QRLCommandQueue::enqueueCommandsFromGatheredEvaluation");
    enqueueGatheredBatches([&](Platform::WebView::LateAnswer lateAnswer) {
        return webView.evaluateJavaScriptKeepingLateAnswer(script, std::move(lateAnswer));
    });
}

void QRLCommandQueue::enqueueCommandsFromGatheredCall(Platform::WebView& webView,
                                                      const std::string& functionPath,
                                                      const std::string& argumentListsJSON) {
    Platform::assertMainThread("QRLCommandQueue::enqueueCommandsFromGatheredCall");
    enqueueGatheredBatches([&](Platform::WebView::LateAnswer lateAnswer) {
        return webView.callFunctionKeepingLateAnswer(functionPath, argumentListsJSON,
                                                     std::move(lateAnswer));
    });
}

void QRLCommandQueue::enqueueGatheredBatches(
    const std::function<std::optional<std::string>(std::function<void(const std::string&)>)>& ask) {
    auto kept = std::make_shared<std::shared_ptr<BatchHolder>>();
    std::weak_ptr<QRLCommandQueue> weakSelf = weak_from_this();
    const auto answer = ask([kept, weakSelf](const std::string& text) {
        const auto self = weakSelf.lock();
        const auto holder = *kept;
        if (!self || !holder) return;
        // Rare (a page that answered too late): all its batches share the one place kept.
        std::vector<QRLInvokedUrlCommand> joined;
        for (const auto& batch : gatheredBatches(text)) {
            for (auto& command : parseBatch(batch)) joined.push_back(std::move(command));
        }
        {
            std::lock_guard lock(holder->lock);
            holder->commands = std::move(joined);
        }
        Platform::dispatchMain([weakSelf] {
            if (auto queue = weakSelf.lock()) queue->executePending();
        });
    });
    if (answer) {
        for (const auto& batch : gatheredBatches(*answer)) enqueueCommandBatch(batch);
        return;
    }
    *kept = std::make_shared<BatchHolder>();
    _queue.push_back(*kept);
}

void QRLCommandQueue::processXhrExecBridgePoke(const QRLValue& requestId) {
    Platform::assertMainThread("QRLCommandQueue::processXhrExecBridgePoke");
    const std::int64_t rid = Platform::integerValue(requestId);
    const std::int64_t last = _lastCommandQueueFlushRequestId;
    // After a reset only id 1 opens the sequence; later ids must grow but may skip. With last 0,
    // id 5 is ignored and 1 accepted; with last 3, id 3 is ignored and 5 accepted.
    if (rid > last && (last != 0 || rid == 1)) {
        _lastCommandQueueFlushRequestId = rid;
        fetchCommandsFromJs();
        executePending();
    }
}

void QRLCommandQueue::fetchCommandsFromJs() {
    Platform::assertMainThread("QRLCommandQueue::fetchCommandsFromJs");
    auto host = _viewController.lock();
    auto webView = host ? host->webView() : nullptr;
    if (!webView) return;
    enqueueCommandsFromEvaluation(*webView,
                                  "quorvel.require('quorvel/exec').nativeFetchMessages()");
}

void QRLCommandQueue::executePending() {
    Platform::assertMainThread("QRLCommandQueue::executePending");
    if (_startExecutionTime > 0) return;  // an outer run picks the new commands up
    ExecutionScope scope(_startExecutionTime);
    // Holds the queue while it runs, even if a plugin drops the last outside reference.
    auto keepAlive = shared_from_this();
    // An exception leaving a plugin action skips the flush below: a later turn makes up for it.
    struct FlushAfterException {
        std::weak_ptr<QRLCommandQueue> queue;
        int exceptions = std::uncaught_exceptions();
        ~FlushAfterException() {
            if (std::uncaught_exceptions() <= exceptions) return;
            Platform::dispatchMain([queue = queue] {
                if (auto self = queue.lock()) self->executePending();
            });
        }
    } flushAfterException{keepAlive};

    for (;;) {
        const bool outOfTime = runQueuedCommands();
        // The answers gathered so far reach the page before the run returns or yields; the
        // batches they bring back join the queue and run in this run (or its continuation).
        const bool flushed = flushGatheredScripts();
        // The flush may have used up the time or added batches, so the limit is checked again
        // here. The continuation starts as a run of its own, with a new start time.
        if (outOfTime ||
            (!_queue.empty() && nowSeconds() - _startExecutionTime > kMaxExecutionSeconds)) {
            std::weak_ptr<QRLCommandQueue> weakSelf = keepAlive;
            Platform::MainQueue::shared().after(0, [weakSelf] {
                if (auto self = weakSelf.lock()) self->executePending();
            });
            return;
        }
        // Without a flush no answers went out that could have brought new batches; after one, the
        // loop goes round again to run them.
        if (!flushed) return;
    }
}

bool QRLCommandQueue::flushGatheredScripts() {
    return gatheredScriptsFlusher_ && gatheredScriptsFlusher_();
}

bool QRLCommandQueue::runQueuedCommands() {
    while (!_queue.empty()) {
        auto holder = _queue.front();
        std::unique_lock lock(holder->lock);
        if (!holder->commands) return false;  // still being parsed; the parser asks for a new run
        auto& commands = *holder->commands;
        lock.unlock();
        if (holder->next >= commands.size()) {  // a batch that failed to parse, or an empty one
            _queue.pop_front();
            continue;
        }

        while (holder->next < commands.size()) {
            {
                // The command and its temporaries end with this scope.
                const QRLInvokedUrlCommand command = std::move(commands[holder->next++]);
                if (holder->next == commands.size())
                    _queue.pop_front();  // before its last command runs
                runCommand(command);
            }
            if (!_queue.empty() && lastCommandEnded_ - _startExecutionTime > kMaxExecutionSeconds)
                return true;
        }
    }
    return false;
}

void QRLCommandQueue::runCommand(const QRLInvokedUrlCommand& command) {
    const auto& id = command.callbackId();
    if (id && !goneCallbacks_.empty()) goneCallbacks_.erase(*id);  // this page's now
    runningCallbackId_ = &id;
    runningCommandAnswered_ = false;
    // However the command ends (an action may throw), a callback still to be answered later is
    // noted for its page; one answered already is not. When the page went while the command ran
    // (the action started a load), every later answer belongs to the page that has gone.
    struct Done {
        QRLCommandQueue& queue;
        const std::optional<std::string>& id;
        std::uint64_t page;
        ~Done() {
            if (id && queue.pageNumber() != page) {
                queue.goneCallbacks_.insert(*id);
            } else if (id && !queue.runningCommandAnswered_) {
                queue.pageCallbacks_.insert(*id);
            }
            queue.runningCallbackId_ = nullptr;
        }
    } done{*this, id, pageNumber()};
    lastCommandEnded_ = 0;
    execute(command);
    // A subclass's execute() need not note the time: the clock is read here then.
    if (lastCommandEnded_ == 0) lastCommandEnded_ = nowSeconds();
}

bool QRLCommandQueue::execute(const QRLInvokedUrlCommand& command) {
    Platform::assertMainThread("QRLCommandQueue::execute");
    if (!command.className() || !command.methodName()) {
        QRLLog("ERROR: Classname and/or methodName not found for command.");
        return false;
    }
    auto host = _viewController.lock();
    auto delegate = host ? host->commandDelegate() : nullptr;
    auto plugin = delegate ? delegate->getCommandInstance(*command.className()) : nullptr;
    if (!plugin) {
        QRLLog(
            "ERROR: Plugin '%@' not found, or is not a QRLPlugin. Check your plugin mapping in "
            "config.xml.",
            command.className());
        return false;
    }

    const double started = nowSeconds();
    bool invoked = false;
    if (const auto* action = plugin->actionFor(*command.methodName())) {
        (*action)(*plugin, command);
        invoked = true;
    } else {
        QRLLog("ERROR: Method '%@' not defined in Plugin '%@'", *command.methodName() + ":",
               command.className());
    }
    lastCommandEnded_ = nowSeconds();
    const double elapsedMs = (lastCommandEnded_ - started) * 1000.0;
    if (elapsedMs > kSlowActionMilliseconds) {
        QRLLog("THREAD WARNING: ['%@'] took '%f' ms. Plugin should use a background thread.",
               command.className(), elapsedMs);
    }
    return invoked;
}
