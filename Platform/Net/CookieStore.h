#pragma once
// The cookie store the system's own HTTP requests share with the web views. A request asks it
// for the "Cookie" header of its URL when it starts and gives back the "Set-Cookie" fields of
// every response it gets (redirects included). The program's store is WebKit's cookie manager;
// without a WebKit engine, and in tests, a store in memory.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class CookieStore {
  public:
    using HeaderCompletion = std::function<void(std::string cookieHeader)>;

    virtual ~CookieStore() = default;

    /// Calls `completion` once, on any thread (possibly before returning), with the value of the
    /// "Cookie" header for a request to `url`: "name=value" pairs joined with "; ", empty when
    /// the store has none for it. It must return quickly.
    virtual void cookieHeaderForURL(const std::string& url, HeaderCompletion completion) = 0;
    /// Stores the cookies of the "Set-Cookie" field values of a response from `url`.
    virtual void setCookiesFromResponse(const std::string& url,
                                        std::vector<std::string> setCookieValues) = 0;

    /// The installed store; when none was installed, WebKit's when a WebKit engine is installed,
    /// else one in memory for the life of the process.
    static std::shared_ptr<CookieStore> shared();
    static void install(std::shared_ptr<CookieStore> store);
};

}  // namespace Platform
