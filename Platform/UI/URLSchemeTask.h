#pragma once
// One request of a web view to a URL scheme the system serves. The handler answers it exactly
// once, from any thread; the answer reaches the engine on the main thread. A task answered
// after its load was cancelled is dropped quietly.
#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/URLSchemeResponse.h"

namespace Platform {

class URLSchemeTask {
  public:
    virtual ~URLSchemeTask() = default;

    /// The request: URL, method, header fields, body. mainDocumentURL is absent.
    virtual const URLRequest& request() const = 0;
    /// Answers with `response`. Later answers are ignored.
    virtual void didFinishWithResponse(URLSchemeResponse response) = 0;
    /// Fails the request (the page sees a network error). Later answers are ignored.
    virtual void didFailWithError(const PlatformError& error) = 0;
};

}  // namespace Platform
