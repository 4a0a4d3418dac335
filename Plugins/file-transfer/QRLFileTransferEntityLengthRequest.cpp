/*
 * Asks the server for the length of a download's body with a HEAD copy of its request.
 * initWithOriginalRequest makes the probe the delegate of a new connection and starts it. The
 * response's length is then posted to the delegate queue of the download's own connection. The
 * download is held weakly, so an answer that comes after it has gone is dropped.
 */
#include "Plugins/file-transfer/QRLFileTransferEntityLengthRequest.h"

#include "Platform/Net/URLConnection.h"
#include "Plugins/file-transfer/QRLFileTransfer.h"
#include "Plugins/file-transfer/QRLFileTransferDelegate.h"

std::shared_ptr<QRLFileTransferEntityLengthRequest>
QRLFileTransferEntityLengthRequest::initWithOriginalRequest(
    const Platform::MutableURLRequest& originalRequest,
    const std::shared_ptr<QRLFileTransferDelegate>& originalDelegate) {
    auto probe = std::make_shared<QRLFileTransferEntityLengthRequest>();
    Platform::MutableURLRequest req = originalRequest;
    req.setHTTPMethod("HEAD");
    // Asks for an unencoded body, so the length is that of the content and not of a compressed
    // form.
    req.setValue("identity", "Accept-Encoding");
    probe->_originalDelegate = originalDelegate;
    auto connection = Platform::URLConnection::initWithRequest(std::move(req), probe, false);
    // On the download's queue; the answer itself is handed to the download's own events.
    if (originalDelegate->command) connection->setDelegateQueue(originalDelegate->command->queue());
    {
        std::lock_guard lock(probe->mutex_);
        probe->_connection = connection;
    }
    // Started last, when the queue is set and the connection is stored for cancel to find.
    connection->start();
    return probe;
}

void QRLFileTransferEntityLengthRequest::connectionWillSendRequestForAuthenticationChallenge(
    Platform::URLConnection&,
    const std::shared_ptr<Platform::URLAuthenticationChallenge>& challenge) {
    const auto original = _originalDelegate.lock();
    if (challenge->protectionSpace().authenticationMethod !=
        Platform::kURLAuthenticationMethodServerTrust) {
        challenge->performDefaultHandling();
    } else if (original && original->trustAllHosts && challenge->serverTrust()) {
        challenge->useCredential(
            Platform::URLAuthenticationChallenge::credentialForTrust(*challenge->serverTrust()));
    } else {
        // Also reached when the download has gone, since its trustAllHosts can no longer be read.
        challenge->continueWithoutCredential();
    }
}

void QRLFileTransferEntityLengthRequest::connectionDidReceiveResponse(
    Platform::URLConnection&, const Platform::URLResponse& response) {
    const auto original = _originalDelegate.lock();
    if (!original || !original->connection) return;
    const std::int64_t length = response.expectedContentLength();
    // Weak again, because the download may end while the task waits on the queue.
    std::weak_ptr<QRLFileTransferDelegate> weak = original;
    original->connection->performOnDelegateQueue([weak, length] {
        if (auto record = weak.lock()) record->updateBytesExpected(length);
    });
}

void QRLFileTransferEntityLengthRequest::cancel() {
    std::shared_ptr<Platform::URLConnection> connection;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock but cancelled outside it, so the mutex is not held during the
        // connection's own code.
        connection = _connection;
    }
    if (connection) connection->cancel();
}
