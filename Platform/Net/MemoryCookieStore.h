#pragma once
// A cookie store in memory: the cookies of "Set-Cookie" fields kept by name, domain and path,
// matched to request URLs by host, path, the secure flag and expiry. Thread-safe; answers at once.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/CookieStore.h"

namespace Platform {

class MemoryCookieStore : public CookieStore {
  public:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // lower-case, without a leading "."
        bool hostOnly = true;
        std::string path;
        bool secure = false;
        std::optional<std::int64_t> expires;  // seconds since 1970; absent: for the session
    };

    void cookieHeaderForURL(const std::string& url, HeaderCompletion completion) override;
    void setCookiesFromResponse(const std::string& url,
                                std::vector<std::string> setCookieValues) override;
    /// Any thread here; the filter runs under the store's lock, so it must not call back.
    void deleteCookies(CookieFilter filter, DeleteCompletion completion) override;

    /// The header value for `url`, as cookieHeaderForURL gives it.
    std::string cookieHeaderForURL(const std::string& url);
    /// Adds a cookie as if a response from `url` had set it with `setCookieValue`.
    void setCookie(const std::string& url, const std::string& setCookieValue);
    std::vector<Cookie> cookies() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;
};

}  // namespace Platform
