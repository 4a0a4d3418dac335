#pragma once
// One request of a WebKitGTK web view to a URL scheme the system serves. Answers may come from
// any thread; they are handed to the main thread directly through GLib (never through the
// main queue, which a synchronous evaluation may be holding while the page waits for exactly
// this answer). A task dropped without an answer fails its request, so the page never hangs.
#include <atomic>

#include "Platform/UI/URLSchemeTask.h"

namespace Platform {

class GtkURLSchemeTask : public URLSchemeTask {
  public:
    /// `schemeRequest` is a WebKitURISchemeRequest* (a reference is taken).
    explicit GtkURLSchemeTask(void* schemeRequest);
    ~GtkURLSchemeTask() override;
    GtkURLSchemeTask(const GtkURLSchemeTask&) = delete;
    GtkURLSchemeTask& operator=(const GtkURLSchemeTask&) = delete;

    const URLRequest& request() const override { return request_; }
    void didFinishWithResponse(URLSchemeResponse response) override;
    void didFailWithError(const PlatformError& error) override;

  private:
    bool claimAnswer();

    void* schemeRequest_;  // WebKitURISchemeRequest*, one reference owned until answered
    URLRequest request_;
    std::atomic<bool> answered_{false};
};

}  // namespace Platform
