#pragma once
// A HEAD request a download sends when its response does not say how long the body is, so
// that its progress can report a total. The answer reaches the download as an event of the
// download's own connection, so the download's fields are only ever touched by its own events;
// it honours the download's trustAllHosts. Its failures only leave progress without a total.
//
// Threads: started by the download's response event on the plugin's queue; its own events run
// on that queue too; cancel may be called from any thread (an abort on the main thread, the
// download's end on the queue), which is why the connection is kept under a lock.
#include <memory>
#include <mutex>

#include "Platform/Net/MutableURLRequest.h"
#include "Platform/Net/URLConnectionDelegate.h"

class QRLFileTransferDelegate;

class QRLFileTransferEntityLengthRequest
    : public Platform::URLConnectionDelegate,
      public std::enable_shared_from_this<QRLFileTransferEntityLengthRequest> {
  public:
    /// Starts the probe for a copy of the download's current request.
    static std::shared_ptr<QRLFileTransferEntityLengthRequest> initWithOriginalRequest(
        const Platform::MutableURLRequest& originalRequest,
        const std::shared_ptr<QRLFileTransferDelegate>& originalDelegate);

    void connectionWillSendRequestForAuthenticationChallenge(
        Platform::URLConnection& connection,
        const std::shared_ptr<Platform::URLAuthenticationChallenge>& challenge) override;
    void connectionDidReceiveResponse(Platform::URLConnection& connection,
                                      const Platform::URLResponse& response) override;
    void connectionDidReceiveData(Platform::URLConnection&,
                                  std::span<const std::uint8_t>) override {}
    void connectionDidFinishLoading(Platform::URLConnection&) override {}

    /// Stops the probe (the download ended).
    void cancel();

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<Platform::URLConnection> _connection;  // owned
    std::weak_ptr<QRLFileTransferDelegate> _originalDelegate;
};
