#pragma once
// An HTTP(S) connection with delegate events, over libcurl. Made with a request and a delegate,
// given the operation queue its events run on, then started; the transfer itself runs on the
// process's one loading thread (CurlLoadingThread) and never blocks the caller.
//
// Events of one connection reach the delegate one at a time, in the order URLConnectionDelegate
// gives, on the delegate queue; events of different connections may run at the same time on
// that queue's threads. A download body is handed over in large pieces with back-pressure: the
// loading thread pauses the transfer while too many bytes wait for the delegate. Redirects are
// followed (up to kMaximumRedirects) before a response is reported. Every hop to an HTTPS
// server, the first URL's or a redirect's, brings a server-trust challenge of its own: that
// server's certificate chain is validated unless the delegate answers it with a credential
// made from the server trust. Cookies come from and go to CookieStore::shared()
// unless the request switches that off.
//
// cancel() marks the connection: no event that has not started yet is delivered afterwards, the
// transfer is taken off the loading thread, and cancel never waits for that thread. A running
// connection keeps itself and its delegate alive until it ends or is cancelled.
#include <cstddef>
#include <functional>
#include <memory>

#include "Platform/Net/MutableURLRequest.h"

namespace Platform {

class OperationQueue;
class URLConnectionDelegate;

class URLConnection : public std::enable_shared_from_this<URLConnection> {
  public:
    /// Bytes of body handed over in one piece, at most (less when the delegate keeps up).
    static constexpr std::size_t kDataPieceSize = 1 << 20;
    /// Body bytes waiting for the delegate at which the transfer pauses.
    static constexpr std::size_t kMaxBytesInFlight = 8 << 20;
    static constexpr long kMaximumRedirects = 16;

    /// A connection for `request`; started at once when `startImmediately`, else by start().
    static std::shared_ptr<URLConnection> initWithRequest(
        MutableURLRequest request, std::shared_ptr<URLConnectionDelegate> delegate,
        bool startImmediately);
    /// A connection started at once, its events on `delegateQueue` (a shared queue when null).
    static std::shared_ptr<URLConnection> connectionWithRequest(
        MutableURLRequest request, std::shared_ptr<URLConnectionDelegate> delegate,
        std::shared_ptr<OperationQueue> delegateQueue = nullptr);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    /// The queue the events run on; set before start(). Without one, a queue shared by all
    /// such connections of the process.
    void setDelegateQueue(std::shared_ptr<OperationQueue> queue);
    /// Starts the transfer (once; later calls do nothing). Callable from any thread.
    void start();
    /// Callable from any thread, also from the connection's own events.
    void cancel();
    bool isCancelled() const;

    const MutableURLRequest& originalRequest() const;
    /// The request as it stands now: the original with the URL of the last redirect followed.
    MutableURLRequest currentRequest() const;

    /// Runs `task` on the delegate queue as one of this connection's events, after the events
    /// already queued; dropped, like they are, once the connection ended or was cancelled.
    void performOnDelegateQueue(std::function<void()> task);

    struct Transfer;  // the state shared with the loading thread and the delegate queue

  private:
    explicit URLConnection(std::shared_ptr<Transfer> transfer);

    std::shared_ptr<Transfer> transfer_;
};

}  // namespace Platform
