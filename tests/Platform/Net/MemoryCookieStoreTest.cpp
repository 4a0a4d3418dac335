/*
 * Feeds Set-Cookie lines to the in-memory store and compares the Cookie header it builds for
 * various URLs. The cases share one store, so each expected header depends on the cookies set
 * before it.
 */
#include "Platform/Net/MemoryCookieStore.h"

#include <gtest/gtest.h>

using Platform::MemoryCookieStore;

TEST(MemoryCookieStoreTest, MatchesHostPathSecureAndExpiry) {
    MemoryCookieStore store;
    store.setCookie("http://example.com/app/page", "plain=1");  // path /app
    store.setCookie("http://example.com/", "root=2; Path=/");   // everywhere
    store.setCookie("http://www.example.com/",
                    "wide=3; Domain=example.com; Path=/");  // parent domain
    store.setCookie("https://example.com/", "safe=4; Secure; Path=/");
    store.setCookie("http://example.com/", "gone=5; Max-Age=0");
    store.setCookie("http://example.com/", "old=6; Expires=Thu, 01 Jan 1970 00:00:10 GMT");
    store.setCookie("http://example.com/", "foreign=7; Domain=other.org");  // refused
    store.setCookie("http://example.com/", "later=8; Max-Age=3600; Path=/");

    struct Case {
        const char* url;
        const char* header;
    };
    // Cookies are listed in the order they were set. The https row gains safe=4 but lacks plain=1,
    // because "/" is not under "/app".
    const Case cases[] = {
        {"http://example.com/app/x", "plain=1; root=2; wide=3; later=8"},
        {"http://example.com/application", "root=2; wide=3; later=8"},  // "/app" does not cover it
        {"https://example.com/", "root=2; wide=3; safe=4; later=8"},
        {"http://sub.example.com/", "wide=3"},  // host-only cookies stay on their host
        {"http://other.org/", ""},
        {"not a url", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(store.cookieHeaderForURL(c.url), c.header) << c.url;

    // The same name, domain and path replaces; a past expiry removes.
    store.setCookie("http://example.com/", "root=changed; Path=/");
    // The value x never shows: a negative Max-Age removes the stored later=8.
    store.setCookie("http://example.com/", "later=x; Max-Age=-1; Path=/");
    // The replaced root keeps its first place, ahead of wide.
    EXPECT_EQ(store.cookieHeaderForURL("http://example.com/"), "root=changed; wide=3");
}
