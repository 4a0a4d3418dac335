/*
 * Runs a page inside a JavaScriptCore context and connects it to the test. loadPage builds a
 * native object of four functions and three strings, hands it to the factory that the page script
 * evaluates to, and keeps the hooks it returns. Calls from the page come in through the static
 * functions of Page, which find the view through a weak reference; navigation decisions and timers
 * go back to the page from main-queue tasks. Each evaluation clears the context's pending
 * exception first and takes out the new one afterwards.
 */
#include "Platform/Testing/JscWebView.h"

#include <jsc/jsc.h>

#include <fstream>
#include <sstream>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextHelpers.h"

namespace Platform::Testing {
namespace {

constexpr const char* kPageScriptPath = QRL_SOURCE_DIR "/Platform/Testing/JscWebView.js";

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
using ValuePtr = std::unique_ptr<JSCValue, ObjectUnref>;

// The argument is only borrowed, so a reference of its own is added here and dropped by the
// deleter.
std::shared_ptr<JSCValue> sharedRef(JSCValue* value) {
    return std::shared_ptr<JSCValue>(static_cast<JSCValue*>(g_object_ref(value)), ObjectUnref());
}

// Takes ownership of text allocated by GLib and frees it once copied; null becomes the empty text.
std::string takeString(gchar* text) {
    if (!text) return {};
    std::string result(text);
    g_free(text);
    return result;
}

// The exception that ended the last call into the context, taken out of it.
std::optional<std::string> takeException(JSCContext* context) {
    JSCException* exception = jsc_context_get_exception(context);
    if (!exception) return std::nullopt;
    std::string report = takeString(jsc_exception_report(exception));
    jsc_context_clear_exception(context);
    return report;
}

void logException(const std::string& report) {
    QRLLog("JscWebView: uncaught exception: %@", report);
}

// The platform's text of an evaluation: a string as it is, a number or boolean as
// String(value), anything else nothing.
std::string textOf(JSCValue* value) {
    if (!value) return {};
    if (jsc_value_is_string(value) || jsc_value_is_number(value) || jsc_value_is_boolean(value)) {
        return takeString(jsc_value_to_string(value));
    }
    return {};
}

// The result is borrowed from the array and must not be released; a missing argument gives null.
JSCValue* argumentAt(GPtrArray* arguments, guint index) {
    if (!arguments || index >= arguments->len) return nullptr;
    return static_cast<JSCValue*>(g_ptr_array_index(arguments, index));
}

std::string stringArgument(GPtrArray* arguments, guint index) {
    JSCValue* value = argumentAt(arguments, index);
    // Without this check a missing URL or body would arrive as the text "undefined" or "null".
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return {};
    return takeString(jsc_value_to_string(value));
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Evaluates `code` in `context`; an exception that ends it is logged and left in `exception`.
ValuePtr evaluateIn(JSCContext* context, const std::string& code, const char* uri,
                    std::optional<std::string>& exception) {
    // An exception left over from an earlier call would otherwise be reported as this script's.
    jsc_context_clear_exception(context);
    ValuePtr value(jsc_context_evaluate_with_source_uri(context, code.data(),
                                                        static_cast<gssize>(code.size()), uri, 1));
    exception = takeException(context);
    if (exception) logException(*exception);
    return value;
}

}  // namespace

// One page: its context and the hooks its page script gave back. Deferred work (timers,
// navigation decisions) holds it weakly and checks that it is still the view's current page.
struct JscWebView::Page {
    JscWebView* owner = nullptr;    // weak: cleared when the view goes
    JSCContext* context = nullptr;  // owned
    ValuePtr hooks;                 // owned

    // The hooks are a value of the context, so they are released before the page gives up its
    // reference to the context.
    ~Page() {
        hooks.reset();
        if (context) g_object_unref(context);
    }

    using Weak = std::weak_ptr<Page>;

    // The page that a native function belongs to, while it is still current.
    static std::shared_ptr<Page> current(gpointer data) {
        auto page = static_cast<Weak*>(data)->lock();
        // The owner is null once the view was destroyed or has loaded another page, so late calls
        // from an old page end here.
        if (!page || !page->owner || page->owner->page_ != page) return nullptr;
        return page;
    }

    static std::shared_ptr<Page> current(const Weak& weak) {
        auto page = weak.lock();
        if (!page || !page->owner || page->owner->page_ != page) return nullptr;
        return page;
    }

    void logAnyException() {
        if (auto report = takeException(context)) logException(*report);
    }

    // native.navigate(url, kind, decided): recorded now, decided on a later main-queue turn.
    static void navigate(GPtrArray* arguments, gpointer data) {
        auto page = current(data);
        if (!page) return;
        std::string url = stringArgument(arguments, 0);
        // Recorded before any decision, so refused navigations appear in the list too.
        page->owner->navigations_.push_back(url);
        // The callback argument is optional. It is held strongly because the argument array is
        // only lent for this call, while the task runs later.
        std::shared_ptr<JSCValue> decided;
        if (JSCValue* value = argumentAt(arguments, 2); value && jsc_value_is_function(value))
            decided = sharedRef(value);
        Weak weak = page;
        Platform::dispatchMain([weak, url, decided] {
            auto page = current(weak);
            if (!page) return;
            // A copy, so that the function stays alive while it runs even if it replaces
            // onNavigation or destroys the view.
            auto handler = page->owner->onNavigation;
            bool allowed = handler ? handler(url) : true;
            // The handler may have gone on to another page or destroyed the view.
            if (!decided || !current(weak)) return;
            // Cleared so that the report after the call can only concern this callback.
            jsc_context_clear_exception(page->context);
            ValuePtr result(
                jsc_value_function_call(decided.get(), G_TYPE_BOOLEAN, allowed, G_TYPE_NONE));
            page->logAnyException();
        });
    }

    // native.schedule(id, ms): hooks.fireTimer(id) once the main queue's clock has moved on.
    static void schedule(GPtrArray* arguments, gpointer data) {
        auto page = current(data);
        if (!page) return;
        JSCValue* idValue = argumentAt(arguments, 0);
        JSCValue* msValue = argumentAt(arguments, 1);
        if (!idValue || !msValue) return;
        int id = jsc_value_to_int32(idValue);
        // The page counts in milliseconds and the queue in seconds: 250 becomes 0.25.
        double seconds = jsc_value_to_double(msValue) / 1000.0;
        Weak weak = page;
        Platform::MainQueue::shared().after(seconds, [weak, id] {
            auto page = current(weak);
            // The hooks are missing when the page script failed to load or its factory threw.
            if (!page || !page->hooks) return;
            jsc_context_clear_exception(page->context);
            ValuePtr result(jsc_value_object_invoke_method(page->hooks.get(), "fireTimer",
                                                           G_TYPE_INT, id, G_TYPE_NONE));
            page->logAnyException();
        });
    }

    // Needs no page, so lines from a page that is no longer current are logged as well.
    static void console(GPtrArray* arguments, gpointer) {
        QRLLog("console.%@: %@", stringArgument(arguments, 0), stringArgument(arguments, 1));
    }

    // native.xhr(method, url, headersJson, body) → '{"status":…,"body":…}'.
    static gchar* xhr(GPtrArray* arguments, gpointer data) {
        // Starts with status 0, so a call from a page that is no longer current is answered as a
        // network error.
        XhrResponse response;
        if (auto page = current(data)) {
            XhrRequest request;
            request.method = stringArgument(arguments, 0);
            request.url = stringArgument(arguments, 1);
            request.body = stringArgument(arguments, 3);
            // The headers come as a JSON array of pairs, such as [["Accept","text/plain"]].
            // Entries of another shape are skipped, and text that is not an array leaves the
            // request without headers.
            if (auto headers = JSONSerialization::read(stringArgument(arguments, 2), false);
                headers && headers->is_array()) {
                for (const auto& pair : *headers) {
                    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() &&
                        pair[1].is_string()) {
                        request.headers.emplace_back(pair[0].get<std::string>(),
                                                     pair[1].get<std::string>());
                    }
                }
            }
            JscWebView* owner = page->owner;
            // Added before the handler runs, so the handler already finds its own request in
            // requests().
            owner->requests_.push_back(request);
            // The handler is copied and the owner is not touched after the call, so the handler
            // may replace onXhr.
            auto handler = owner->onXhr;
            // Nothing may unwind through the engine's frames.
            try {
                if (handler) response = handler(request);
            } catch (const std::exception& e) {
                QRLLog("JscWebView: the request handler threw: %@", e.what());
                response = XhrResponse{};
            } catch (...) {
                QRLLog("JscWebView: the request handler threw");
                response = XhrResponse{};
            }
        }
        QRLValue answer = {{"status", response.status}, {"body", response.body}};
        auto text = JSONSerialization::write(answer, JSONSerialization::Layout::Compact);
        // The engine takes over the returned string and frees it with g_free, hence the copy made
        // by GLib.
        return g_strdup(text ? text->c_str() : "{\"status\":0,\"body\":\"\"}");
    }
};

JscWebView::JscWebView() : JscWebView(Options{}) {}

JscWebView::JscWebView(Options options) : options_(std::move(options)) {
    loadPage();
}

JscWebView::~JscWebView() {
    // Something else may still hold the page for a moment; clearing the owner makes its later
    // native calls and queued tasks do nothing.
    if (page_) page_->owner = nullptr;
}

std::string JscWebView::bridgeScriptPath() {
    return QRL_SOURCE_DIR "/BridgeScript/quorvel.js";
}

std::optional<std::string> JscWebView::XhrRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (Platform::equalsIgnoringASCIICase(key, name)) return value;
    }
    return std::nullopt;
}

void JscWebView::loadPage() {
    willUse();
    if (page_) page_->owner = nullptr;  // its timers and decisions are dropped
    auto page = std::make_shared<Page>();
    page->owner = this;
    page->context = jsc_context_new();
    // Set before any script runs, because the native functions ignore calls from a page that is
    // not the view's current one.
    page_ = page;
    JSCContext* context = page->context;

    ValuePtr native(jsc_value_new_object(context, nullptr, nullptr));
    auto addFunction = [&](const char* name, GCallback callback, GType returnType) {
        // Each function owns its own weak reference, deleted together with the function. A strong
        // one would form a cycle, since the page owns the context and the context keeps the
        // functions alive.
        auto* data = new Page::Weak(page);
        ValuePtr function(jsc_value_new_function_variadic(
            context, name, callback, data, [](gpointer d) { delete static_cast<Page::Weak*>(d); },
            returnType));
        jsc_value_object_set_property(native.get(), name, function.get());
    };
    addFunction("navigate", G_CALLBACK(&Page::navigate), G_TYPE_NONE);
    addFunction("schedule", G_CALLBACK(&Page::schedule), G_TYPE_NONE);
    addFunction("console", G_CALLBACK(&Page::console), G_TYPE_NONE);
    addFunction("xhr", G_CALLBACK(&Page::xhr), G_TYPE_STRING);
    auto addString = [&](const char* name, const std::string& value) {
        ValuePtr text(jsc_value_new_string(context, value.c_str()));
        jsc_value_object_set_property(native.get(), name, text.get());
    };
    addString("initialUrl", options_.url);
    addString("userAgent", options_.userAgent);
    addString("readyState", options_.readyState);

    auto pageScript = readFile(kPageScriptPath);
    if (!pageScript) {
        QRLLog("JscWebView: cannot read %@", kPageScriptPath);
        // The view keeps a bare context without hooks: scripts can still be evaluated, but there
        // is no page around them.
        return;
    }
    // A local variable, so a failure of the page script is logged but does not show up in
    // lastException().
    std::optional<std::string> exception;
    ValuePtr factory = evaluateIn(context, *pageScript, kPageScriptPath, exception);
    if (exception) return;
    // The page script evaluates to a function that takes the native object and returns the hooks.
    page->hooks.reset(
        jsc_value_function_call(factory.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
    // This call does not go through evaluateIn, so its exception has to be taken out here.
    if (auto report = takeException(context)) {
        logException(*report);
        page->hooks.reset();
        return;
    }
    // Comes last because the bridge script needs the finished page. Its result is not returned,
    // but an exception it throws stays in lastException().
    if (options_.loadBridgeScript) evaluateFile(bridgeScriptPath());
}

std::string JscWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    willUse();
    auto page = page_;  // alive to the end, even when the script's handlers load another page
    ValuePtr value = evaluateIn(page->context, script, "script", lastException_);
    return lastException_ ? std::string() : textOf(value.get());
}

std::string JscWebView::evaluateJSON(const std::string& script) {
    auto page = page_;
    ValuePtr value = evaluateIn(page->context, script, "script", lastException_);
    // Only undefined is turned into the empty text here; a null value goes on and gives "null".
    if (lastException_ || !value || jsc_value_is_undefined(value.get())) return {};
    std::string json = takeString(jsc_value_to_json(value.get(), 0));
    // The conversion runs in the engine and can throw after the script itself succeeded, so the
    // context is checked a second time.
    if (auto report = takeException(page->context)) {  // a cyclic value
        logException(*report);
        lastException_ = std::move(report);
        return {};
    }
    return json;
}

bool JscWebView::evaluateFile(const std::string& path) {
    auto text = readFile(path);
    // An unreadable file leaves lastException_ as it was; only a script that ran sets or clears
    // it.
    if (!text) {
        QRLLog("JscWebView: cannot read %@", path);
        return false;
    }
    auto page = page_;
    ValuePtr value = evaluateIn(page->context, *text, path.c_str(), lastException_);
    return !lastException_;
}

}  // namespace Platform::Testing
