#pragma once
// An HTTP request as a connection takes it: a URL request with, besides its body bytes, an
// optional body stream (read while the request is sent) and the switch of the shared cookie
// store's handling for this request.
#include <memory>

#include "Platform/Foundation/URLRequest.h"

namespace Platform {

class ReadStream;

class MutableURLRequest : public URLRequest {
  public:
    using URLRequest::URLRequest;
    MutableURLRequest() = default;
    explicit MutableURLRequest(const URLRequest& request) : URLRequest(request) {}

    /// The streamed body; when set it is sent instead of the body bytes, and the request's
    /// "Content-Length" field tells its length.
    const std::shared_ptr<ReadStream>& HTTPBodyStream() const { return bodyStream_; }
    void setHTTPBodyStream(std::shared_ptr<ReadStream> stream) { bodyStream_ = std::move(stream); }

    /// True (the default): the shared cookie store's cookies for the URL are sent and the
    /// cookies the server sets are stored. False: neither.
    bool HTTPShouldHandleCookies() const { return shouldHandleCookies_; }
    void setHTTPShouldHandleCookies(bool handle) { shouldHandleCookies_ = handle; }

  private:
    std::shared_ptr<ReadStream> bodyStream_;
    bool shouldHandleCookies_ = true;
};

}  // namespace Platform
