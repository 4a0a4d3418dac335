#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"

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

// The characters a callback id may hold: the complement of the pattern [^A-Za-z0-9._-].
bool isCallbackIdCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

QRLCommandDelegateImpl::QRLCommandDelegateImpl(const std::shared_ptr<QRLBridgeHost>& viewController)
    : _viewController(viewController),
      _commandQueue(viewController ? viewController->commandQueue() : nullptr) {}

std::optional<std::string> QRLCommandDelegateImpl::pathForResource(
    const std::string& resourcepath) {
    auto host = _viewController.lock();
    const std::string www = host ? host->wwwFolderName() : std::string("www");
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
    // An absent result still goes out: status 0, no message, not kept.
    const int status = result ? result->status() : 0;
    const std::optional<std::string> message = result ? result->argumentsAsJSON() : std::nullopt;
    const int keep = result && result->keepCallback() ? 1 : 0;
    evalJsHelper(QRLFormat("quorvel.require('quorvel/exec').nativeCallback('%@',%d,%@,%d)",
                           *callbackId, status, message, keep));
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
    // The thread is asked first: the flag and the queue's running state belong to the main
    // thread, and a result sent from another thread must not read them.
    if (Platform::isMainThread() && !_delayResponses) {
        const auto queue = _commandQueue.lock();
        if (queue && queue->currentlyExecuting()) {
            evalJsHelper2(js);
            return;
        }
    }
    std::weak_ptr<QRLCommandDelegateImpl> weakSelf = weak_from_this();
    // Moved, not copied: a script can carry a large message.
    Platform::dispatchMain([weakSelf, js = std::move(js)] {
        if (auto self = weakSelf.lock()) self->evalJsHelper2(js);
    });
}

void QRLCommandDelegateImpl::evalJsHelper2(const std::string& js) {
    Platform::assertMainThread("QRLCommandDelegateImpl::evalJsHelper2");
    auto host = _viewController.lock();
    auto webView = host ? host->webView() : nullptr;
    auto queue = _commandQueue.lock();
    if (!queue) {
        if (webView) webView->stringByEvaluatingJavaScriptFromString(js);
        return;
    }
    // The script's value is the page's queued batch; a late one still reaches the queue.
    if (webView) queue->enqueueCommandsFromEvaluation(*webView, js);
    queue->executePending();
}

void QRLCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    Platform::assertMainThread("QRLCommandDelegateImpl::flushCommandQueueWithDelayedJs");
    _delayResponses = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{_delayResponses};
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
    if (!whitelist || !whitelist->schemeIsAllowed(url.scheme().value_or(std::string())))
        return true;
    return whitelist->URLIsAllowed(url, false);
}

QRLValue QRLCommandDelegateImpl::settings() {
    auto host = _viewController.lock();
    return host ? host->settings() : QRLValue::object();
}
