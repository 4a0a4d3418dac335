#pragma once
// The cookie store of the web views: WebKit's cookie manager of the installed engine's network
// session. WebKit answers on the main thread and asynchronously, so both operations are handed
// to the main loop's context and return at once: a request waits for its cookies without
// blocking any thread (and without a copy of the store kept here), and cookies a server sets are
// added in the order they arrive.
#include "Platform/Net/CookieStore.h"

namespace Platform {

class WebKitCookieStore : public CookieStore {
  public:
    void cookieHeaderForURL(const std::string& url, HeaderCompletion completion) override;
    void setCookiesFromResponse(const std::string& url,
                                std::vector<std::string> setCookieValues) override;
    /// Reads every cookie of the session, deletes those the filter accepts and calls the
    /// completion on the main thread once WebKit has confirmed each deletion.
    void deleteCookies(CookieFilter filter, DeleteCompletion completion) override;
};

}  // namespace Platform
