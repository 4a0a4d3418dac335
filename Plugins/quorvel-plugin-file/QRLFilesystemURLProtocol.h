#pragma once
// Serves qrlfile URLs to the web view (an image's source, a fetch()): each request is answered
// with the bytes of the entry the URL names, read through the file system it names, with the
// status 200 and its MIME type, or 404 when there is no such entry or no such file system. No
// answer may be cached.
//
// The web engine hands requests over on the main thread; the file system is looked up there,
// the file is read on the global queue and the answer goes back to the engine from there (the
// engine finishes it on the main thread), so a large file never holds up the page.
#include <memory>
#include <string>

#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/URLSchemeHandler.h"

class QRLFilesystemURLProtocol : public Platform::URLSchemeHandler {
  public:
    /// Serves the "qrlfile" scheme in the installed web engine from now on (once per process;
    /// nothing happens without an engine).
    static void registerClass();

    static bool canInitWithRequest(const Platform::URLRequest& request);
    static Platform::URLRequest canonicalRequestForRequest(const Platform::URLRequest& request) {
        return request;
    }
    /// Whether the two URLs are equal after their scheme.
    static bool requestIsCacheEquivalent(const Platform::URLRequest& a,
                                         const Platform::URLRequest& b);

    /// Loads one request (startLoading); it cannot be stopped once started.
    void startURLSchemeTask(const std::shared_ptr<Platform::URLSchemeTask>& task) override;
};
