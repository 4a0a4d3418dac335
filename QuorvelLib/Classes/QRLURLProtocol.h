#pragma once
// The web views' requests that the system itself answers: the bridge's request form (a request
// to "/!vex_exec" carrying a batch in "cmds" or a request number in "rc"), requests the shared
// whitelist refuses (answered 401 with the rejection line) and photo-library items
// ("assets-library://" URLs). Controllers register while their view loads and unregister when
// they go; a request names its controller by header "vc" or by the number its user agent ends
// with. Each change of the registrations is published to the web engine, whose pages sort their
// requests by the same rules before they leave the page (QRLURLProtocolRules).
//
// The engine hands requests the web process passed on under the private scheme, and photo-library
// requests, to startURLSchemeTask; the original request (URL and header fields) is decided again
// here. Everything that touches a controller or its queue is handed to the main queue without
// waiting, in order: a batch is always enqueued before the run that executes it.
//
// Threads: registerViewController and unregisterViewController run on the main thread;
// canInitWithRequest and the task operations on any thread (the registrations are guarded by one
// lock, the whitelist is only read).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/RequestFilterState.h"
#include "Platform/UI/URLSchemeHandler.h"

class QRLBridgeHost;
class QRLURLProtocolRules;
class QRLViewController;
class QRLWhitelist;

class QRLURLProtocol : public Platform::URLSchemeHandler {
  public:
    /// The first registration also serves the private scheme and "assets-library" in the
    /// installed engine and fixes the shared whitelist (the controller's; without one it logs
    /// "WARNING: NO whitelist has been set in QRLURLProtocol."). Later whitelists are not used.
    static void registerViewController(const std::shared_ptr<QRLViewController>& controller);
    /// The same for any bridge host under the identity its requests carry.
    static void registerViewController(std::int64_t identity,
                                       const std::weak_ptr<QRLBridgeHost>& controller,
                                       std::shared_ptr<QRLWhitelist> whitelist);
    static void unregisterViewController(std::int64_t identity);

    /// True when this protocol answers the request; bridge requests are handed over to the
    /// controller's queue on the way (a batch is run and the request declined; a poke is taken).
    static bool canInitWithRequest(const Platform::URLRequest& request);
    static Platform::URLRequest canonicalRequestForRequest(const Platform::URLRequest& request) {
        return request;
    }
    /// No two requests share an answer: every one reaches the protocol.
    static bool requestIsCacheEquivalent(const Platform::URLRequest&, const Platform::URLRequest&) {
        return false;
    }

    /// startLoading: answers one request of the private scheme or a photo-library URL. Answers
    /// under the private scheme also allow pages of any origin to read them (the page asked for
    /// another URL, whose answer it could read).
    void startURLSchemeTask(const std::shared_ptr<Platform::URLSchemeTask>& task) override;
    /// A started load runs to its end; nothing to stop.
    void stopLoading() {}
    /// Answers `task` with the status, the bytes (none when absent) and the MIME type ("text/plain"
    /// when absent), marked as never to be stored, so every request reaches the protocol.
    static void sendResponseWithResponseCode(const std::shared_ptr<Platform::URLSchemeTask>& task,
                                             int statusCode,
                                             std::optional<std::vector<std::uint8_t>> data,
                                             std::optional<std::string> mimeType);

    /// The state the engine was last given.
    static Platform::RequestFilterState requestFilterState();
    /// Forgets every registration and the shared whitelist, as a fresh process would have them
    /// (tests run many controllers' lives in one process).
    static void resetForTesting();
};
