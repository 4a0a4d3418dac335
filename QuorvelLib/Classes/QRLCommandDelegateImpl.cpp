#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"

#include <algorithm>
#include <string_view>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/WebView.h"
#include "QuorvelLib/Classes/QRLBridgeHost.h"
#include "QuorvelLib/Classes/QRLCommandQueue.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace {

constexpr std::string_view kCallbackPrefix = "quorvel.require('quorvel/exec').nativeCallback(";
// The same function for a web view that carries calls: the bridge's exec module is also
// quorvel.exec.
constexpr const char* kNativeCallbackPath = "quorvel.exec.nativeCallback";

// The characters a callback id may hold: the complement of the pattern [^A-Za-z0-9._-].
bool isCallbackIdCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

// The queue is taken from the controller at this moment; one the controller gets later is not
// picked up.
QRLCommandDelegateImpl::QRLCommandDelegateImpl(const std::shared_ptr<QRLBridgeHost>& viewController)
    : _viewController(viewController),
      _commandQueue(viewController ? viewController->commandQueue() : nullptr) {}

std::optional<std::string> QRLCommandDelegateImpl::pathForResource(
    const std::string& resourcepath) {
    auto host = _viewController.lock();
    const std::string www = host ? host->wwwFolderName() : std::string("www");
    // Splits at the last slash: "css/a/main.css" gives the file "main.css" in "www/css/a", while
    // "main.css" is looked up in "www" itself. The extension stays in the file name, hence the
    // empty second argument below.
    const auto slash = resourcepath.rfind('/');
    const std::string filename =
        slash == std::string::npos ? resourcepath : resourcepath.substr(slash + 1);
    const std::string directoryPart =
        slash == std::string::npos ? std::string() : resourcepath.substr(0, slash);
    const std::string directory =
        directoryPart.empty() ? www : QRLFormat("%@/%@", www, directoryPart);
    return Platform::Bundle::mainBundle().pathForResource(filename, "", directory);
}

std::shared_ptr<QRLPlugin> QRLCommandDelegateImpl::getCommandInstance(
    const std::string& pluginName) {
    auto host = _viewController.lock();
    return host ? host->getCommandInstance(pluginName) : nullptr;
}

bool QRLCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) const {
    // Every allowed character is ASCII, so the byte count is the character count here.
    if (!callbackId || callbackId->size() > kMaxCallbackIdLength) return false;
    for (unsigned char c : *callbackId) {
        if (!isCallbackIdCharacter(c)) return false;
    }
    return true;
}

void QRLCommandDelegateImpl::sendPluginResult(QRLPluginResult::Ptr result,
                                              const std::optional<std::string>& callbackId) {
    if (callbackId && *callbackId == "INVALID") return;
    if (!isValidCallbackId(callbackId)) {
        QRLLog("Invalid callback id received by sendPluginResult");
        return;
    }
    // quorvel.require('quorvel/exec').nativeCallback('%@',%d,%@,%d), written into one buffer of
    // the right size: a byte-buffer message's Base64 goes straight in. An absent result still
    // goes out: status 0, no message ("(null)"), not kept.
    std::string script;
    script.reserve(kCallbackPrefix.size() + callbackId->size() + 32 +
                   (result ? result->messageJSONSizeHint() : 0));
    script += kCallbackPrefix;
    script += '\'';
    script += *callbackId;
    script += "',";
    script += std::to_string(result ? result->status() : 0);
    script += ',';
    const bool absent = !result || !result->appendMessageJSON(script);
    if (absent) script += "(null)";
    const bool keep = result && result->keepCallback();
    script += keep ? ",1)" : ",0)";
    Gathered item;
    item.script = std::move(script);
    item.isCallback = true;
    item.keepsCallback = keep;
    item.messageAbsent = absent;
    item.callbackId = *callbackId;
    gather(std::move(item));
}

void QRLCommandDelegateImpl::turnIntoArguments(Gathered& item) {
    // quorvel.require('quorvel/exec').nativeCallback('<id>',<status>,<message>,<keep>) becomes
    // ["<id>",<status>,<message>,<keep>]: the head and the tail shrink in place, so even a
    // result of many megabytes is not copied.
    std::string& text = item.script;
    const std::size_t idEnd = kCallbackPrefix.size() + 1 + item.callbackId.size();
    text.replace(0, idEnd + 1, "[\"" + item.callbackId + "\"");
    text.back() = ']';
    if (item.messageAbsent) {
        const std::size_t at = text.find(",(null),", item.callbackId.size() + 3);
        if (at != std::string::npos) text.replace(at, 8, ",null,");
    }
}

void QRLCommandDelegateImpl::evalJs(const std::string& js) {
    evalJs(js, true);
}

void QRLCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
    const std::string wrapped =
        QRLFormat("quorvel.require('quorvel/exec').nativeEvalAndFetch(function(){%@})", js);
    if (scheduledOnRunLoop) {
        evalJsHelper(wrapped);
    } else {
        evalJsHelper2(wrapped);
    }
}

void QRLCommandDelegateImpl::evalJsHelper(std::string js) {
    Gathered item;
    item.script = std::move(js);
    gather(std::move(item));
}

void QRLCommandDelegateImpl::gather(Gathered item) {
    const auto queue = _commandQueue.lock();
    item.page = queue ? queue->pageNumber() : 0;
    // The thread is asked first: the flag and the queue's running state belong to the main
    // thread, and a script sent from another thread must not read them.
    const bool executing = Platform::isMainThread() && queue && queue->currentlyExecuting();
    // An answer given while its command runs is known to be for the page that sent it.
    if (executing && item.isCallback)
        queue->answerSentDuringCommand(item.callbackId, !item.keepsCallback);
    const bool inRun = executing && !_delayResponses;
    bool schedule = false;
    bool tooMuch = false;
    bool first = false;
    {
        std::lock_guard lock(gatheredLock_);
        first = gathered_.empty();
        gatheredBytes_ += item.script.size();
        gathered_.push_back(std::move(item));
        tooMuch = gatheredBytes_ > kMaxGatheredScriptBytes;
        // A run flushes what it gathered itself; anything else asks for a turn of its own.
        if (!inRun && !flushScheduled_) schedule = flushScheduled_ = true;
    }
    // A run must know to flush, and the web view to flush first, before anything else happens.
    if (inRun && (first || !queueConnected_)) connectGathering();
    if (inRun && tooMuch) flushGatheredScripts();  // the outer run executes their batches
    if (!schedule) return;
    std::weak_ptr<QRLCommandDelegateImpl> weakSelf = weak_from_this();
    Platform::dispatchMain([weakSelf] {
        const auto self = weakSelf.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->gatheredLock_);
            self->flushScheduled_ = false;
        }
        self->connectGathering();
        const bool flushed = self->flushGatheredScripts();
        if (const auto queue = self->_commandQueue.lock(); flushed && queue)
            queue->executePending();
    });
}

// Can be called repeatedly: the queue is connected once, the web view again only when the
// controller has another one. The hooks hold this delegate weakly, so neither the queue nor the
// web view keeps it alive.
void QRLCommandDelegateImpl::connectGathering() {
    auto host = _viewController.lock();
    auto webView = host ? host->webView() : nullptr;
    std::weak_ptr<QRLCommandDelegateImpl> weakSelf = weak_from_this();
    if (!queueConnected_) {
        if (auto queue = _commandQueue.lock()) {
            queue->setGatheredScriptsFlusher([weakSelf] {
                const auto self = weakSelf.lock();
                // A delayed run leaves its answers for the turn they asked for.
                return self && !self->_delayResponses && self->flushGatheredScripts();
            });
            queueConnected_ = true;
        }
    }
    if (webView && hookedWebView_.lock() != webView) {
        webView->setBeforeUse([weakSelf] {
            const auto self = weakSelf.lock();
            if (!self || !self->flushGatheredScripts()) return;
            // Their batches run once the caller is done, not inside its load or evaluation.
            const auto queue = self->_commandQueue.lock();
            if (queue && !queue->currentlyExecuting()) {
                Platform::dispatchMain([weakQueue = std::weak_ptr<QRLCommandQueue>(queue)] {
                    if (auto q = weakQueue.lock()) q->executePending();
                });
            }
        });
        hookedWebView_ = webView;
    }
}

bool QRLCommandDelegateImpl::flushGatheredScripts() {
    Platform::assertMainThread("QRLCommandDelegateImpl::flushGatheredScripts");
    if (flushing_) return false;  // the hook of the flush's own evaluations
    std::vector<Gathered> items;
    {
        std::lock_guard lock(gatheredLock_);
        if (gathered_.empty()) return false;
        items.swap(gathered_);
        gatheredBytes_ = 0;
    }
    flushing_ = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{flushing_};

    const auto queue = _commandQueue.lock();
    std::size_t dropped = 0;
    std::vector<Gathered*> chunk;
    std::size_t chunkBytes = 0;
    for (auto& item : items) {
        if (item.isCallback && !isForTheCurrentPage(item, queue.get())) {
            ++dropped;
            continue;
        }
        if (!chunk.empty() && chunkBytes + item.script.size() > kMaxGatheredScriptBytes) {
            evaluateGathered(chunk);
            chunk.clear();
            chunkBytes = 0;
        }
        chunk.push_back(&item);
        chunkBytes += item.script.size();
    }
    if (!chunk.empty()) evaluateGathered(chunk);
    if (dropped > 0)
        QRLLog("Dropped %lu results sent for a page that has gone",
               static_cast<unsigned long>(dropped));
    // The list's room serves the next results, unless more came meanwhile.
    items.clear();
    std::lock_guard lock(gatheredLock_);
    if (gathered_.empty() && gathered_.capacity() < items.capacity()) gathered_.swap(items);
    return true;
}

bool QRLCommandDelegateImpl::isForTheCurrentPage(const Gathered& item, QRLCommandQueue* queue) {
    if (!queue) return true;
    // The page number catches results sent before the page changed; the id catches a result sent
    // afterwards for a command of an earlier page. Both are checked before callbackEnded, because
    // that call may forget the id.
    const bool current =
        item.page == queue->pageNumber() && !queue->isCallbackOfAGonePage(item.callbackId);
    if (!item.keepsCallback) queue->callbackEnded(item.callbackId);
    return current;
}

void QRLCommandDelegateImpl::evaluateGathered(const std::vector<Gathered*>& items) {
    auto host = _viewController.lock();
    auto webView = host ? host->webView() : nullptr;
    if (!webView) return;
    const auto queue = _commandQueue.lock();
    const bool onlyResults = std::all_of(items.begin(), items.end(),
                                         [](const Gathered* item) { return item->isCallback; });
    if (onlyResults && webView->carriesFunctionCalls()) {
        // Results alone go as calls of nativeCallback, one per result and each on its own (a
        // callback that throws costs no later one its turn), with no script the engine must
        // compile; the batches the page hands back come back together, in order.
        std::string lists;
        for (auto* item : items) {
            turnIntoArguments(*item);
            if (items.size() == 1) {
                lists = std::move(item->script);
                lists.insert(lists.begin(), '[');
                break;
            }
            lists += lists.empty() ? '[' : ',';
            lists += item->script;
        }
        lists += ']';
        if (queue)
            queue->enqueueCommandsFromGatheredCall(*webView, kNativeCallbackPath, lists);
        else
            webView->callFunctionKeepingLateAnswer(kNativeCallbackPath, lists, nullptr);
        return;
    }
    if (items.size() == 1) {  // alone, a script goes as it stands
        if (queue)
            queue->enqueueCommandsFromEvaluation(*webView, items.front()->script);
        else
            webView->stringByEvaluatingJavaScriptFromString(items.front()->script);
        return;
    }
    // One script delivering them all: each in its own try, so a callback that throws costs no
    // later one its turn; the batches the page hands back come back together, in order.
    static constexpr std::string_view kHead =
        "(function(){var x=quorvel.require('quorvel/exec'),r=[],k='';"
        "function v(s){try{return (0,eval)(s)}catch(e){return ''}}";
    static constexpr std::string_view kTail =
        "for(var i=0;i<r.length;i++)if(r[i])return JSON.stringify(r);return ''})()";
    std::size_t size = kHead.size() + kTail.size();
    for (const auto* item : items) size += item->script.size() + 48;
    std::string script;
    script.reserve(size);
    script += kHead;
    for (const auto* item : items) {
        const std::string_view text = item->script;
        if (item->isCallback && text.substr(0, kCallbackPrefix.size()) == kCallbackPrefix) {
            script += "try{k=x.nativeCallback(";
            script += text.substr(kCallbackPrefix.size());
            script += "}catch(e){k=''}r.push(k);";
        } else {
            script += "r.push(v('";
            script += QRLEscapeJavaScriptStringContent(item->script);
            script += "'));";
        }
    }
    script += kTail;
    if (queue)
        queue->enqueueCommandsFromGatheredEvaluation(*webView, script);
    else
        webView->stringByEvaluatingJavaScriptFromString(script);
}

void QRLCommandDelegateImpl::evalJsHelper2(const std::string& js) {
    Platform::assertMainThread("QRLCommandDelegateImpl::evalJsHelper2");
    connectGathering();
    flushGatheredScripts();  // what was sent earlier reaches the page first
    auto host = _viewController.lock();
    auto webView = host ? host->webView() : nullptr;
    auto queue = _commandQueue.lock();
    if (!queue) {
        if (webView) webView->stringByEvaluatingJavaScriptFromString(js);
        return;
    }
    // The script's value is the page's queued batch; a late one still reaches the queue.
    if (webView) queue->enqueueCommandsFromEvaluation(*webView, js);
    // Returns at once when called from within a command run; the outer run picks the batch up.
    queue->executePending();
}

void QRLCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    Platform::assertMainThread("QRLCommandDelegateImpl::flushCommandQueueWithDelayedJs");
    _delayResponses = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{_delayResponses};
    // With the flag set, gather asks for a main-queue turn and the queue's own flush declines, so
    // answers wait for that turn unless the web view is used earlier.
    if (auto queue = _commandQueue.lock()) queue->executePending();
}

void QRLCommandDelegateImpl::runInBackground(std::function<void()> block) {
    Platform::GlobalQueue::shared().async(std::move(block));
}

std::string QRLCommandDelegateImpl::userAgent() {
    auto host = _viewController.lock();
    return host ? host->userAgent() : std::string();
}

bool QRLCommandDelegateImpl::URLIsWhitelisted(const Platform::URL& url) {
    auto host = _viewController.lock();
    auto whitelist = host ? host->whitelist() : nullptr;
    // A missing scheme is asked about as empty text. A scheme the whitelist does not govern
    // passes, so true does not prove that an entry matched.
    if (!whitelist || !whitelist->schemeIsAllowed(url.scheme().value_or(std::string())))
        return true;
    return whitelist->URLIsAllowed(url, false);
}

QRLValue QRLCommandDelegateImpl::settings() {
    auto host = _viewController.lock();
    return host ? host->settings() : QRLValue::object();
}
