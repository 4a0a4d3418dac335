#pragma once
// The cookie store the system's own HTTP requests share with the web views. A request asks it
// for the "Cookie" header of its URL when it starts and gives back the "Set-Cookie" fields of
// every response it gets (redirects included). The program installs WebKit's cookie manager
// (through its runtime); without an installed store, and in unit tests, a store in memory.
//
// Threads: the slot may be read and installed from any thread; see each call for its own.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class CookieStore {
  public:
    using HeaderCompletion = std::function<void(std::string cookieHeader)>;
    /// What a deletion filter sees of each cookie: its domain as the platform writes it (a
    /// leading "." for a cookie of a whole domain) and whether it ends with the session.
    struct CookieInfo {
        std::string domain;
        bool isSessionOnly = false;
    };
    /// True deletes the cookie.
    using CookieFilter = std::function<bool(const CookieInfo& cookie)>;
    using DeleteCompletion = std::function<void(std::size_t deletedCount)>;

    virtual ~CookieStore() = default;

    /// Calls `completion` once, on any thread (possibly before returning), with the value of the
    /// "Cookie" header for a request to `url`: "name=value" pairs joined with "; ", empty when
    /// the store has none for it. It must return quickly.
    virtual void cookieHeaderForURL(const std::string& url, HeaderCompletion completion) = 0;
    /// Stores the cookies of the "Set-Cookie" field values of a response from `url`.
    virtual void setCookiesFromResponse(const std::string& url,
                                        std::vector<std::string> setCookieValues) = 0;
    /// Deletes every cookie `filter` accepts, then calls `completion` once with how many went.
    /// Main thread: the filter and the completion run there (the completion possibly before
    /// returning); a request started after the completion no longer carries those cookies.
    virtual void deleteCookies(CookieFilter filter, DeleteCompletion completion) = 0;

    /// The slot of the process's store. Its default is one store in memory for the life of the
    /// process.
    static ServiceSlot<CookieStore>& slot();
    /// The installed store, else the one in memory.
    static std::shared_ptr<CookieStore> shared() { return slot().get(); }
    static void install(std::shared_ptr<CookieStore> store) { slot().install(std::move(store)); }
};

}  // namespace Platform
