/*
 * Turns three requests, to read, set and delete cookies, into asynchronous calls on WebKit's
 * cookie manager. Each request travels as a heap object through the C callbacks' data pointer, and
 * the callback that ends the chain frees it. Reading goes through askForCookies() to gotCookies(),
 * setting ends in addCookies(), and deleting lists the cookies in gotAllCookies() and waits for
 * one cookieDeleted() per match. Without a manager, reading and deleting still run their
 * completions, with an empty result.
 */
#include "Platform/Gtk/WebKitCookieStore.h"

#include <webkit/webkit.h>

#include <memory>

#include "Platform/Gtk/GtkWebEngine.h"

namespace Platform {
namespace {

// Main thread: the cookie manager of the engine's session, or of WebKit's default session.
WebKitCookieManager* cookieManager() {
    GtkWebEngine* engine = GtkWebEngine::installed();
    auto* session = engine && engine->networkSession()
                        ? static_cast<WebKitNetworkSession*>(engine->networkSession())
                        : webkit_network_session_get_default();
    return session ? webkit_network_session_get_cookie_manager(session) : nullptr;
}

struct HeaderCall {
    std::string url;
    CookieStore::HeaderCompletion completion;
};

struct SetCall {
    std::string url;
    std::vector<std::string> values;
};

// An error leaves the list null, so the completion still runs, with an empty header. Cookies a=1
// and b=2 give "a=1; b=2": the separator is added just when something is already there.
void gotCookies(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HeaderCall> call(static_cast<HeaderCall*>(data));
    GError* error = nullptr;
    GList* cookies =
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    if (error) g_error_free(error);
    std::string header;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!header.empty()) header += "; ";
        header += std::string(soup_cookie_get_name(cookie)) + "=" + soup_cookie_get_value(cookie);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    call->completion(std::move(header));
}

gboolean askForCookies(gpointer data) {
    auto* call = static_cast<HeaderCall*>(data);
    WebKitCookieManager* manager = cookieManager();
    if (!manager) {
        // gotCookies() will not run in this case, so the call is freed here.
        std::unique_ptr<HeaderCall> owned(call);
        owned->completion(std::string());
        return G_SOURCE_REMOVE;
    }
    webkit_cookie_manager_get_cookies(manager, call->url.c_str(), nullptr, gotCookies, call);
    return G_SOURCE_REMOVE;
}

gboolean addCookies(gpointer data) {
    std::unique_ptr<SetCall> call(static_cast<SetCall*>(data));
    WebKitCookieManager* manager = cookieManager();
    GUri* origin = g_uri_parse(call->url.c_str(), G_URI_FLAGS_NONE, nullptr);
    // A URL that does not parse gives no origin, and then the whole batch is dropped without a
    // report to the caller.
    if (manager && origin) {
        for (const auto& value : call->values) {
            // The parser applies the domain rules: a cookie for another site is refused here.
            SoupCookie* cookie = soup_cookie_parse(value.c_str(), origin);
            if (!cookie) continue;
            webkit_cookie_manager_add_cookie(manager, cookie, nullptr, nullptr, nullptr);
            soup_cookie_free(cookie);
        }
    }
    if (origin) g_uri_unref(origin);
    return G_SOURCE_REMOVE;
}

/// One deletion: the cookies still to be confirmed by WebKit, then the completion.
struct DeleteCall {
    CookieStore::CookieFilter filter;
    CookieStore::DeleteCompletion completion;
    std::size_t outstanding = 0;
    std::size_t deleted = 0;

    // With three cookies of which two match, outstanding goes from 1 to 3, the listing pass takes
    // it to 2 and the two replies to 0, where the completion gets 2 if both deletions succeeded.
    // With no match it goes from 1 to 0 at the end of the pass.
    void finishOne() {
        if (--outstanding == 0 && completion) completion(deleted);
    }
};

// A deletion that fails is left out of the deleted count but still counts as finished; otherwise
// the completion would never run.
void cookieDeleted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<std::shared_ptr<DeleteCall>*>(data);
    GError* error = nullptr;
    if (webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error))
        ++(*call)->deleted;
    if (error) g_error_free(error);
    (*call)->finishOne();
    delete call;
}

void gotAllCookies(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<DeleteCall>> call(
        static_cast<std::shared_ptr<DeleteCall>*>(data));
    auto* manager = WEBKIT_COOKIE_MANAGER(source);
    GError* error = nullptr;
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(manager, result, &error);
    if (error) g_error_free(error);
    // One count for this pass itself, so the completion cannot run before every deletion began.
    (*call)->outstanding = 1;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        const char* domain = soup_cookie_get_domain(cookie);
        // The second field is true for a cookie without an expiry time, that is, a session cookie.
        const CookieStore::CookieInfo info{domain ? domain : "",
                                           soup_cookie_get_expires(cookie) == nullptr};
        // A missing filter selects nothing, so it cannot empty the store.
        if (!(*call)->filter || !(*call)->filter(info)) continue;
        ++(*call)->outstanding;
        webkit_cookie_manager_delete_cookie(manager, cookie, nullptr, cookieDeleted,
                                            new std::shared_ptr<DeleteCall>(*call));
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    (*call)->finishOne();
}

}  // namespace

// Calls WebKit directly, without g_main_context_invoke(), so the caller must be on the main
// thread.
void WebKitCookieStore::deleteCookies(CookieFilter filter, DeleteCompletion completion) {
    auto call = std::make_shared<DeleteCall>();
    call->filter = std::move(filter);
    call->completion = std::move(completion);
    WebKitCookieManager* manager = cookieManager();
    if (!manager) {
        if (call->completion) call->completion(0);
        return;
    }
    webkit_cookie_manager_get_all_cookies(manager, nullptr, gotAllCookies,
                                          new std::shared_ptr<DeleteCall>(std::move(call)));
}

// If the calling thread owns the main context, askForCookies() runs inside this call; otherwise it
// is normally queued for the main loop.
void WebKitCookieStore::cookieHeaderForURL(const std::string& url, HeaderCompletion completion) {
    g_main_context_invoke(nullptr, askForCookies, new HeaderCall{url, std::move(completion)});
}

void WebKitCookieStore::setCookiesFromResponse(const std::string& url,
                                               std::vector<std::string> setCookieValues) {
    if (setCookieValues.empty()) return;
    g_main_context_invoke(nullptr, addCookies, new SetCall{url, std::move(setCookieValues)});
}

}  // namespace Platform
