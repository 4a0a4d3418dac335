/*
 * Keeps one process-wide table of controllers and the rules that judge their requests, and answers
 * the requests those rules take. Registering or unregistering changes the table first, then the
 * rules, and then publishes the rules' state to the web engine. A request that arrives in
 * startURLSchemeTask is turned back into its original form and judged by canInitWithRequest, which
 * also passes bridge work to the controller's command queue. It ends as a 200, a 401 or a
 * connection error.
 */
#include "QuorvelLib/Classes/QRLURLProtocol.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/URL.h"
#include "Platform/UI/WebEngine.h"
#include "QuorvelLib/Classes/QRLBridgeHost.h"
#include "QuorvelLib/Classes/QRLCommandQueue.h"
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

using Verdict = QRLURLProtocolRules::Verdict;

namespace {

// The rules carry a lock of their own, so this one covers just the map and the flag. The functions
// below release it before they call into the rules, so the two locks are not held together and
// cannot deadlock.
struct ProtocolState {
    std::mutex lock;  // guards controllers and registered
    // Weak pointers: a registration does not keep its host alive, so an entry can outlast its host
    // until it is unregistered.
    std::map<std::int64_t, std::weak_ptr<QRLBridgeHost>> controllers;
    bool registered = false;  // the first registration has happened
    QRLURLProtocolRules rules;
};

ProtocolState& protocolState() {
    // Built on first use; the language makes this initialization thread-safe, which matters
    // because requests may arrive on any thread.
    static ProtocolState state;
    return state;
}

// An unknown number gives an empty weak pointer, so callers treat it just like a host that has
// died: lock() yields null in both cases.
std::weak_ptr<QRLBridgeHost> controllerFor(std::int64_t identity) {
    auto& state = protocolState();
    std::lock_guard guard(state.lock);
    const auto found = state.controllers.find(identity);
    return found == state.controllers.end() ? std::weak_ptr<QRLBridgeHost>() : found->second;
}

// Runs `step` with the controller's queue on the main thread, if both are still there then.
void onControllerQueue(std::int64_t identity, std::function<void(QRLCommandQueue&)> step) {
    // The controller is looked up now, when the step is queued, but locked only when it runs. A
    // host registered later under the same number does not receive this step.
    Platform::MainQueue::shared().async([controller = controllerFor(identity), step] {
        // The strong reference keeps the host alive until the step has finished.
        const auto host = controller.lock();
        const auto queue = host ? host->commandQueue() : nullptr;
        if (queue) step(*queue);
    });
}

// The folders pages may read files from: the application bundle (as written and with its links
// resolved, since pages are loaded by the path as written) and the sandbox.
std::vector<std::string> readableRoots() {
    std::vector<std::string> roots;
    auto add = [&](const std::filesystem::path& path) {
        // Trailing slashes must go, because the rules expect a "/" right after the root: with the
        // root "/app/www/", the file "/app/www/a.html" would have "a" at that place and be judged
        // outside. The size check keeps "/" itself.
        std::string text = path.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        if (!text.empty() && std::find(roots.begin(), roots.end(), text) == roots.end())
            roots.push_back(text);
    };
    const std::string& bundle = Platform::Bundle::mainBundle().bundlePath();
    if (!bundle.empty()) {
        std::error_code error;
        // If this fails the result is an empty path, which `add` skips.
        add(std::filesystem::absolute(bundle, error));
        // Needs the bundle to exist; on an error only the path as written counts. Without links
        // both forms are equal and `add` keeps one.
        const auto resolved = std::filesystem::canonical(bundle, error);
        if (!error) add(resolved);
    }
    if (Platform::Sandbox::isInstalled()) add(Platform::Sandbox::current().root());
    return roots;
}

// Sends a complete snapshot, so it has to run after the rules were changed. Without an installed
// engine it does nothing.
void publishState() {
    if (auto* engine = Platform::WebEngine::shared())
        engine->setRequestFilterState(protocolState().rules.state());
}

Platform::URLSchemeResponse response(int statusCode, std::optional<std::vector<std::uint8_t>> data,
                                     std::optional<std::string> mimeType) {
    Platform::URLSchemeResponse::HeaderFields headers{
        {"Content-Type", mimeType ? std::move(*mimeType) : std::string("text/plain")},
        {"Cache-Control", "no-store"},
    };
    // Absent data and empty data both give an empty body.
    return Platform::URLSchemeResponse(statusCode, std::move(headers),
                                       data ? std::move(*data) : std::vector<std::uint8_t>());
}

// An answer for a request carried under the private scheme: the scheme is an origin of its own,
// so a page of the web may read the answer only when told it may, as it would have read the
// answer of the URL it asked for.
void answerCarried(const std::shared_ptr<Platform::URLSchemeTask>& task, int statusCode,
                   std::optional<std::vector<std::uint8_t>> data) {
    // The finished answer is taken apart and built again with one more header field; the body is
    // moved out, not copied.
    auto answer = response(statusCode, std::move(data), std::nullopt);
    auto headers = answer.headers();
    headers.emplace_back("Access-Control-Allow-Origin", "*");
    task->didFinishWithResponse(
        Platform::URLSchemeResponse(statusCode, std::move(headers), answer.takeBody()));
}

bool isASCII(const std::string& text) {
    // The bytes must be read as unsigned: where char is signed, a byte such as 0xC3 would be
    // negative and pass the test below.
    for (const unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

void answerAsset(const std::shared_ptr<Platform::URLSchemeTask>& task, const std::string& url) {
    const auto library = Platform::PhotoLibrary::shared();
    if (!library) {
        QRLURLProtocol::sendResponseWithResponseCode(task, 404, std::nullopt, std::nullopt);
        return;
    }
    // The callback owns a reference to the task, so the task lives until the library replies. An
    // error is checked first and gives 401; neither error nor data means the item was not found
    // and gives 404.
    library->assetDataForURL(url, [task](std::optional<Platform::PhotoLibraryAssetData> found,
                                         std::optional<Platform::PlatformError> error) {
        if (error) {
            QRLURLProtocol::sendResponseWithResponseCode(task, 401, std::nullopt, std::nullopt);
        } else if (found) {
            QRLURLProtocol::sendResponseWithResponseCode(task, 200, std::move(found->bytes),
                                                         std::move(found->mimeType));
        } else {
            QRLURLProtocol::sendResponseWithResponseCode(task, 404, std::nullopt, std::nullopt);
        }
    });
}

void failLoad(const std::shared_ptr<Platform::URLSchemeTask>& task, const std::string& url) {
    // What the engine itself reports when a request goes nowhere.
    task->didFailWithError(Platform::PlatformError(Platform::kURLErrorDomain, -1004,
                                                   "Could not connect to the server.", url));
}

}  // namespace

void QRLURLProtocol::registerViewController(const std::shared_ptr<QRLViewController>& controller) {
    if (!controller) return;
    registerViewController(controller->identityNumber(),
                           std::static_pointer_cast<QRLBridgeHost>(controller),
                           controller->whitelist());
}

// The host enters the map before its number enters the rules, so once decide() accepts the number,
// controllerFor() can find the host. Registering a number again replaces its host.
void QRLURLProtocol::registerViewController(std::int64_t identity,
                                            const std::weak_ptr<QRLBridgeHost>& controller,
                                            std::shared_ptr<QRLWhitelist> whitelist) {
    Platform::assertMainThread("QRLURLProtocol::registerViewController");
    auto& state = protocolState();
    bool first = false;
    {
        std::lock_guard guard(state.lock);
        // The result is carried out of the locked block so that the engine and the rules are
        // called without the lock.
        first = !state.registered;
        state.registered = true;
        state.controllers[identity] = controller;
    }
    if (first) {
        // One handler serves the whole process. After resetForTesting the same object is
        // registered again.
        static const auto handler = std::make_shared<QRLURLProtocol>();
        if (auto* engine = Platform::WebEngine::shared()) {
            engine->registerURLSchemeHandler(std::string(QRLURLProtocolRules::kRequestScheme),
                                             handler);
            engine->registerURLSchemeHandler("assets-library", handler);
        }
        if (!whitelist) QRLLog("WARNING: NO whitelist has been set in QRLURLProtocol.");
        state.rules.setWhitelist(std::move(whitelist));
    }
    // Worked out anew at each registration, so the roots follow the bundle and sandbox installed
    // at that moment.
    state.rules.setReadableRoots(readableRoots());
    state.rules.addIdentity(identity);
    publishState();
}

void QRLURLProtocol::unregisterViewController(std::int64_t identity) {
    auto& state = protocolState();
    {
        std::lock_guard guard(state.lock);
        state.controllers.erase(identity);
    }
    // A number that is unknown or already removed changes nothing in the rules, so nothing is
    // published.
    if (!state.rules.isRegistered(identity)) return;
    state.rules.removeIdentity(identity);
    publishState();
}

// Judging a request has side effects: each call with a batch queues its commands again, so a
// request must be passed here just once.
bool QRLURLProtocol::canInitWithRequest(const Platform::URLRequest& request) {
    const auto decision = protocolState().rules.decide(request);
    switch (decision.verdict) {
        case Verdict::notTaken:
            return false;
        case Verdict::assetsLibrary:
            return true;
        case Verdict::bridgeMissingRc:
            QRLLog("!quorvel request missing rc header");
            return false;
        case Verdict::bridgeBatch:
            // The controller is set for both bridge verdicts that use it, because decide() reaches
            // them only with a registered one. The commands are copied into the step, which runs
            // after `decision` is gone.
            onControllerQueue(*decision.controller, [commands = decision.commands](auto& queue) {
                queue.enqueueCommandBatch(commands);
            });
            onControllerQueue(*decision.controller, [](auto& queue) { queue.executePending(); });
            return false;
        case Verdict::bridgePoke:
            onControllerQueue(*decision.controller, [number = decision.requestNumber](auto& queue) {
                queue.processXhrExecBridgePoke(QRLValue(number));
            });
            return true;
        case Verdict::refused:
            // Fetched separately from the decision; the shared pointer keeps this whitelist alive
            // while its line is written, even if another one is set meanwhile.
            if (const auto whitelist = protocolState().rules.whitelist()) {
                if (const auto url = Platform::URL::URLWithString(request.URL()))
                    Platform::Log::write(whitelist->errorStringForURL(*url));
            }
            return true;
    }
    return false;
}

void QRLURLProtocol::startURLSchemeTask(const std::shared_ptr<Platform::URLSchemeTask>& task) {
    const std::string& requested = task->request().URL();
    // Photo-library URLs arrive without the private scheme, so they must be handled before the
    // unwrapping, which would reject them.
    if (requested.rfind(QRLURLProtocolRules::kAssetsLibraryPrefix, 0) == 0) {
        answerAsset(task, requested);
        return;
    }
    const auto original = QRLURLProtocolRules::originalURLForRequestURL(requested);
    if (!original) {
        failLoad(task, requested);
        return;
    }
    // Only the URL is replaced. The copied header fields still hold "vc", "rc", "cmds" and the
    // user agent, from which the decision is made.
    Platform::URLRequest request = task->request();
    request.setURL(*original);
    const bool taken = canInitWithRequest(request);
    const auto url = Platform::URL::URLWithString(*original);
    // A batch also ends here: its commands are already queued, but canInitWithRequest returned
    // false, so the page sees a failed load.
    if (!taken || !url) {
        // Declined: the page sees the network error the engine gives a request that goes nowhere.
        failLoad(task, *original);
        return;
    }
    // This is how a poke is answered: 200 with an empty body.
    if (url->path() == QRLURLProtocolRules::kBridgePath) {
        answerCarried(task, 200, std::nullopt);
        return;
    }
    std::optional<std::vector<std::uint8_t>> body;
    if (const auto whitelist = protocolState().rules.whitelist()) {
        const std::string text = whitelist->errorStringForURL(*url);
        // A line with a non-ASCII byte is left out and the 401 goes with an empty body; the
        // answer's "text/plain" names no charset.
        if (isASCII(text)) body.emplace(text.begin(), text.end());
    }
    answerCarried(task, 401, std::move(body));
}

void QRLURLProtocol::sendResponseWithResponseCode(
    const std::shared_ptr<Platform::URLSchemeTask>& task, int statusCode,
    std::optional<std::vector<std::uint8_t>> data, std::optional<std::string> mimeType) {
    task->didFinishWithResponse(response(statusCode, std::move(data), std::move(mimeType)));
}

Platform::RequestFilterState QRLURLProtocol::requestFilterState() {
    return protocolState().rules.state();
}

// Clearing the flag makes the next registration count as the first, so it sets the whitelist
// again.
void QRLURLProtocol::resetForTesting() {
    auto& state = protocolState();
    {
        std::lock_guard guard(state.lock);
        state.controllers.clear();
        state.registered = false;
    }
    state.rules.setState(Platform::RequestFilterState());
    publishState();
}
