/*
 * Turns a WebKit scheme request into a URLRequest and carries one answer back to it. The request
 * is copied when the task is made; a response, an error or the destructor then competes for the
 * answer through claimAnswer, and the winner takes over the task's reference to the WebKit
 * request. The WebKit calls that answer run through onMainThread and use what they captured, not
 * the task, which may be gone by then.
 */
#include "Platform/Gtk/GtkURLSchemeTask.h"

#include <webkit/webkit.h>

#include <functional>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Gtk/SoupHeaders.h"

namespace Platform {
namespace {

/// Runs `work` on the main thread: now when already there, else as an idle source of the
/// default context (which only the main thread iterates).
void onMainThread(std::function<void()> work) {
    if (Platform::isMainThread()) {
        work();
        return;
    }
    // Default priority puts the work ahead of ordinary idle sources. The function is freed by the
    // destroy callback, after its single run or if the source is dropped.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

URLRequest requestOf(WebKitURISchemeRequest* source) {
    const char* uri = webkit_uri_scheme_request_get_uri(source);
    URLRequest request(uri ? uri : "");
    if (const char* method = webkit_uri_scheme_request_get_http_method(source))
        request.setHTTPMethod(method);
    addSoupHeaders(webkit_uri_scheme_request_get_http_headers(source), request);
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(source)) {
        // The body of a page's request is already in memory; read it whole.
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[16384];
        gssize n = 0;
        // A read returns 0 at the end and -1 on failure, and both stop the loop. A body of 40000
        // bytes can arrive as 16384, 16384 and 7232.
        while ((n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        request.setHTTPBody(std::move(bytes));
        g_object_unref(body);
    }
    return request;
}

}  // namespace

GtkURLSchemeTask::GtkURLSchemeTask(void* schemeRequest)
    : schemeRequest_(g_object_ref(schemeRequest)),
      request_(requestOf(static_cast<WebKitURISchemeRequest*>(schemeRequest))) {}

GtkURLSchemeTask::~GtkURLSchemeTask() {
    // After an answer the reference belongs to that answer's work, so there is nothing to release
    // here.
    if (!claimAnswer()) return;
    auto* request = static_cast<WebKitURISchemeRequest*>(schemeRequest_);
    onMainThread([request] {
        GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
                                            "The request was dropped without an answer");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_object_unref(request);
    });
}

bool GtkURLSchemeTask::claimAnswer() {
    // The exchange returns the old value: the first caller sees false and wins, later ones see
    // true and lose, even when two threads call at once.
    return !answered_.exchange(true);
}

void GtkURLSchemeTask::didFinishWithResponse(URLSchemeResponse response) {
    if (!claimAnswer()) return;
    auto* request = static_cast<WebKitURISchemeRequest*>(schemeRequest_);
    // Shared, because std::function may copy the lambda; the bytes themselves are then not copied
    // with it.
    auto body = std::make_shared<std::vector<std::uint8_t>>(response.takeBody());
    onMainThread([request, response = std::move(response), body] {
        // The vector stays alive until the last reference to the bytes goes, which is when release
        // deletes it.
        auto* kept = new std::vector<std::uint8_t>(std::move(*body));
        const auto release = [](gpointer data) {
            delete static_cast<std::vector<std::uint8_t>*>(data);
        };
        GBytes* bytes = g_bytes_new_with_free_func(kept->data(), kept->size(), release, kept);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* answer =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.statusCode()),
                                              nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers()) {
            // Header names ignore case, so content-type sets the type too; the header is also kept
            // in the list below.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                webkit_uri_scheme_response_set_content_type(answer, value.c_str());
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, answer);
        g_object_unref(answer);
        g_object_unref(stream);
        g_bytes_unref(bytes);
        g_object_unref(request);
    });
}

void GtkURLSchemeTask::didFailWithError(const PlatformError& error) {
    if (!claimAnswer()) return;
    auto* request = static_cast<WebKitURISchemeRequest*>(schemeRequest_);
    // The text is copied out now, since the error is only borrowed for the duration of this call.
    const std::string message = error.localizedDescription();
    onMainThread([request, message] {
        GError* failure =
            g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, message.c_str());
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
        g_object_unref(request);
    });
}

}  // namespace Platform
