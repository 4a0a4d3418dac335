// The extension WebKit's web processes load: every request a page makes passes its send-request
// handler before it leaves the page, and is sorted here by the URL protocol's rules (the state
// comes from the UI process at start-up and at every change of the registered controllers):
// - photo-library URLs go on untouched (the UI process serves that scheme itself);
// - bridge requests ("/!vex_exec") are carried to the UI process under the private scheme, with
//   their header fields, and answered there;
// - while a controller is registered, a local file outside the bundle and the sandbox is not
//   loaded at all;
// - an http(s) request the whitelist refuses is carried to the UI process, which answers 401.
// Other schemes carry no header fields here, so no controller is known for them: they go on.
//
// Everything runs on the web process's main thread.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/Gtk/PageChannel.h"
#include "Platform/Gtk/WebProcessExtension/WebProcessMessages.h"
#include "Platform/UI/PageCallFunction.h"
#include "Platform/UI/WebProcessRequestRules.h"

namespace {

Platform::WebProcessRequestRules& rules() {
    static const std::unique_ptr<Platform::WebProcessRequestRules> instance =
        Platform::makeWebProcessRequestRules();
    return *instance;
}

// The pages of this process, for the log lines: a line goes to the page being served, else to
// the most recent page; without any page it goes to standard error.
std::vector<WebKitWebPage*>& pages() {
    static std::vector<WebKitWebPage*> list;
    return list;
}
WebKitWebPage* servedPage = nullptr;

// Marks the page being served while a request is sorted.
struct ServingPage {
    explicit ServingPage(WebKitWebPage* page) { servedPage = page; }
    ~ServingPage() { servedPage = nullptr; }
    ServingPage(const ServingPage&) = delete;
    ServingPage& operator=(const ServingPage&) = delete;
};

void sendLogLine(const std::string& line) {
    WebKitWebPage* page = servedPage ? servedPage : pages().empty() ? nullptr : pages().back();
    if (!page) {
        g_printerr("%s\n", line.c_str());
        return;
    }
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(Platform::kExtensionLogMessage, g_variant_new_string(line.c_str())),
        nullptr, nullptr, nullptr);
}

void applyState(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        QRLLog("WebProcessExtension: the request filter state is missing; requests go unfiltered");
        return;
    }
    const auto state =
        Platform::RequestFilterState::fromSerialized(g_variant_get_string(parameters, nullptr));
    if (!state) {
        QRLLog(
            "WebProcessExtension: the request filter state is unreadable; requests go unfiltered");
        rules().setState(Platform::RequestFilterState());
        return;
    }
    rules().setState(*state);
}

Platform::URLRequest requestWithHeaders(const char* uri, WebKitURIRequest* request) {
    Platform::URLRequest copy(uri);
    if (const char* method = webkit_uri_request_get_http_method(request))
        copy.setHTTPMethod(method);
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) copy.addValue(value, name);
    }
    return copy;
}

// True cancels the load.
gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) return FALSE;
    const ServingPage serving(page);
    switch (rules().route(uri, [uri, request] { return requestWithHeaders(uri, request); })) {
        case Platform::PageRequestRoute::asIs:
            return FALSE;
        case Platform::PageRequestRoute::toUIProcess:
            webkit_uri_request_set_uri(request, rules().uriForUIProcess(uri).c_str());
            return FALSE;
        case Platform::PageRequestRoute::cancelled:
            return TRUE;
    }
    return FALSE;
}

// Each page's end of its channel to the web view, read on this thread's main loop.
struct PageChannelEnd {
    int fd = -1;
    guint source = 0;
    Platform::PageChannelReader reader;
};
std::map<WebKitWebPage*, PageChannelEnd>& channels() {
    static std::map<WebKitWebPage*, PageChannelEnd> map;
    return map;
}

void closeChannel(WebKitWebPage* page) {
    const auto found = channels().find(page);
    if (found == channels().end()) return;
    if (found->second.source) g_source_remove(found->second.source);
    ::close(found->second.fd);
    channels().erase(found);
}

void dropCaller(WebKitWebPage* page);

void pageGone(gpointer, GObject* page) {
    auto& list = pages();
    std::erase(list, reinterpret_cast<WebKitWebPage*>(page));
    closeChannel(reinterpret_cast<WebKitWebPage*>(page));
    dropCaller(reinterpret_cast<WebKitWebPage*>(page));
}

// What makes the calls: the page-call function (PageCallFunction.h), made in the page's own
// world once per global object (a new document has a new one) and held only by us, so the page
// never sees it.
struct Caller {
    JSCContext* context = nullptr;  // owned, with the function made in it
    JSCValue* function = nullptr;
};
std::map<WebKitWebPage*, Caller>& callers() {
    static std::map<WebKitWebPage*, Caller> map;
    return map;
}

void dropCaller(WebKitWebPage* page) {
    const auto found = callers().find(page);
    if (found == callers().end()) return;
    if (found->second.function) g_object_unref(found->second.function);
    if (found->second.context) g_object_unref(found->second.context);
    callers().erase(found);
}

// Calls one of the page's functions once per argument list, each call on its own, and answers
// the JSON array of the calls' values (a string as it is, anything else, a throw included, "").
// The UI process sends this instead of a script of its own per answer, which the engine would
// have to compile each time.
std::string callPageFunction(WebKitWebPage* page, const char* path, const char* argumentLists) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the main frame's context; WebKit offers no other road yet
        WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame) return "[]";
    JSCContext* context = webkit_frame_get_js_context(frame);
    auto found = callers().find(page);
    if (found == callers().end() || found->second.context != context) {
        // The document before had another global object; its caller goes with it.
        dropCaller(page);
        Caller made;
        made.context = context;  // takes our reference
        made.function = jsc_context_evaluate(context, Platform::kPageCallFunction, -1);
        jsc_context_clear_exception(context);
        found = callers().emplace(page, made).first;
    } else {
        g_object_unref(context);
    }
    const Caller& current = found->second;
    std::string answer = "[]";
    if (current.function && jsc_value_is_function(current.function)) {
        JSCValue* lists = jsc_value_new_from_json(current.context, argumentLists);
        JSCValue* value = !lists || jsc_context_get_exception(current.context)
                              ? nullptr  // the lists were not JSON
                              : jsc_value_function_call(current.function, G_TYPE_STRING, path,
                                                        JSC_TYPE_VALUE, lists, G_TYPE_NONE);
        if (lists) g_object_unref(lists);
        if (jsc_context_get_exception(current.context)) {
            jsc_context_clear_exception(current.context);
        } else if (value && jsc_value_is_string(value)) {
            char* chars = jsc_value_to_string(value);
            if (chars) answer = chars;
            g_free(chars);
        }
        if (value) g_object_unref(value);
    }
    return answer;
}

// Reads one piece of the page's channel and, once a call's frame is complete, makes the call and
// answers it. False when the channel is gone (closed by the view, broken, or ended with the page).
bool servePageChannelPiece(WebKitWebPage* page) {
    const auto found = channels().find(page);
    if (found == channels().end()) return false;
    auto& end = found->second;
    const int fd = end.fd;
    const auto read = end.reader.readPiece(fd);
    if (read == Platform::PageChannelReader::Read::nothingYet) return true;
    if (read == Platform::PageChannelReader::Read::closed) {
        closeChannel(page);
        return false;
    }
    std::string& frame = end.reader.frame();
    const auto nul = frame.find('\0');
    std::string answer = "[]";
    if (nul != std::string::npos) {
        frame[nul] = '\0';
        answer = callPageFunction(page, frame.c_str(), frame.c_str() + nul + 1);
    }
    // The call may have ended the page, and its channel with it.
    if (channels().find(page) == channels().end()) return false;
    if (!Platform::sendPageChannelFrame(fd, answer, true)) {
        closeChannel(page);
        return false;
    }
    return true;
}

gboolean channelReadable(gint, GIOCondition, gpointer data) {
    // A channel that is gone has had its source removed already (also this one, while it runs).
    return servePageChannelPiece(static_cast<WebKitWebPage*>(data)) ? G_SOURCE_CONTINUE
                                                                    : G_SOURCE_REMOVE;
}

// The fence: makes every call already waiting in the page's channel. The web view sent those
// before what follows the fence on WebKit's own road.
void serveWaitingPageChannelCalls(WebKitWebPage* page) {
    for (;;) {
        const auto found = channels().find(page);
        if (found == channels().end()) return;
        pollfd waiting{found->second.fd, POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1 || !(waiting.revents & POLLIN)) return;
        if (!servePageChannelPiece(page)) return;
    }
}

// The web view's reply to the page's request for a channel: its end of a new socket pair.
void channelGiven(GObject* source, GAsyncResult* result, gpointer) {
    auto* page = WEBKIT_WEB_PAGE(source);
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr);
    if (!reply) return;
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    const int fd =
        fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    g_object_unref(reply);
    if (fd < 0) return;
    if (std::find(pages().begin(), pages().end(), page) == pages().end()) {
        ::close(fd);
        return;
    }
    closeChannel(page);
    auto& end = channels()[page];
    end.fd = fd;
    end.source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               channelReadable, page);
}

gboolean pageMessageReceived(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), Platform::kPageChannelFenceMessage) == 0) {
        serveWaitingPageChannelCalls(page);
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), Platform::kPageCallMessage)) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    std::string answer = "[]";
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) {
        const char* path = nullptr;
        const char* argumentLists = nullptr;
        g_variant_get(parameters, "(&s&s)", &path, &argumentLists);
        answer = callPageFunction(page, path, argumentLists);
    }
    webkit_user_message_send_reply(
        message,
        webkit_user_message_new(Platform::kPageCallMessage, g_variant_new_string(answer.c_str())));
    return TRUE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    pages().push_back(page);
    g_object_weak_ref(G_OBJECT(page), pageGone, nullptr);
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(pageMessageReceived), nullptr);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(Platform::kPageChannelMessage, nullptr), nullptr,
        channelGiven, nullptr);
}

gboolean messageReceived(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), Platform::kRequestFilterStateMessage))
        return FALSE;
    applyState(webkit_user_message_get_parameters(message));
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* userData) {
    Platform::Log::setSink(sendLogLine);
    applyState(const_cast<GVariant*>(userData));
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(messageReceived), nullptr);
}
