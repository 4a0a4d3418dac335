#pragma once
// The receiver of a connection's events, delivered on the connection's delegate queue one at a
// time and in this order: a challenge (HTTPS) before anything else, reports of body bytes sent,
// the response head (after every redirect was followed), pieces of the body, then exactly one of
// the end or a failure. Nothing is delivered once the connection was cancelled.
#include <cstdint>
#include <memory>
#include <span>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Net/URLAuthenticationChallenge.h"
#include "Platform/Net/URLResponse.h"

namespace Platform {

class URLConnection;

class URLConnectionDelegate {
  public:
    virtual ~URLConnectionDelegate() = default;

    /// The default is the default handling.
    virtual void connectionWillSendRequestForAuthenticationChallenge(
        URLConnection& connection, const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
        (void)connection;
        challenge->performDefaultHandling();
    }
    virtual void connectionDidSendBodyData(URLConnection& connection, std::int64_t bytesWritten,
                                           std::int64_t totalBytesWritten,
                                           std::int64_t totalBytesExpectedToWrite) {
        (void)connection, (void)bytesWritten, (void)totalBytesWritten,
            (void)totalBytesExpectedToWrite;
    }
    virtual void connectionDidReceiveResponse(URLConnection& connection,
                                              const URLResponse& response) {
        (void)connection, (void)response;
    }
    virtual void connectionDidReceiveData(URLConnection& connection,
                                          std::span<const std::uint8_t> data) {
        (void)connection, (void)data;
    }
    virtual void connectionDidFinishLoading(URLConnection& connection) { (void)connection; }
    virtual void connectionDidFailWithError(URLConnection& connection, const PlatformError& error) {
        (void)connection, (void)error;
    }
};

}  // namespace Platform
