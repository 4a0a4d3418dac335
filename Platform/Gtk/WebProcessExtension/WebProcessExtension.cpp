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
#include <libsoup/soup.h>
#include <webkit/webkit-web-process-extension.h>

#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/Gtk/WebProcessExtension/WebProcessMessages.h"
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"

namespace {

QRLURLProtocolRules& rules() {
    static QRLURLProtocolRules instance;
    return instance;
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

void carryToUIProcess(WebKitURIRequest* request, const char* uri) {
    const std::string carried = QRLURLProtocolRules::requestURLForURL(uri);
    webkit_uri_request_set_uri(request, carried.c_str());
}

// True cancels the load.
gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || !rules().hasIdentities()) return FALSE;
    const std::string_view text(uri);
    if (text.rfind(QRLURLProtocolRules::kAssetsLibraryPrefix, 0) == 0) return FALSE;
    const ServingPage serving(page);

    const auto url = Platform::URL::URLWithString(text);
    if (url && url->path() == QRLURLProtocolRules::kBridgePath) {
        carryToUIProcess(request, uri);
        return FALSE;
    }
    if (!rules().fileURLIsReadable(text)) {
        QRLLog("Refused to read a local file outside the application: %@", text);
        return TRUE;
    }
    const std::string scheme = url ? url->scheme().value_or(std::string()) : std::string();
    if (scheme != "http" && scheme != "https") return FALSE;
    // Only a refused URL needs its header fields (which name the controller) to be decided.
    if (rules().whitelistRefuses(*url) &&
        rules().decide(requestWithHeaders(uri, request)).verdict ==
            QRLURLProtocolRules::Verdict::refused)
        carryToUIProcess(request, uri);
    return FALSE;
}

void pageGone(gpointer, GObject* page) {
    auto& list = pages();
    std::erase(list, reinterpret_cast<WebKitWebPage*>(page));
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    pages().push_back(page);
    g_object_weak_ref(G_OBJECT(page), pageGone, nullptr);
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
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
