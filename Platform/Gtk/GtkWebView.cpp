/*
 * Wraps one WebKitGTK web view: WebKit's signals become delegate events, and scripts can be run in
 * the page with or without waiting for their result. A waiting evaluation iterates the main
 * context in waitForAnswer until an answer, a timeout, the end of the application or the end of
 * the web process stops it. Meanwhile deliver puts delegate events on the main queue, so they run
 * later and in their order. Function calls take the page's socket channel when they can, else a
 * WebKit message, else a script; every send by WebKit is noted first through sendingByWebKitRoad.
 * Each load runs from decidePolicy through started to a finish or a failure, and these steps share
 * the flags and timer of the web view.
 */
#include "Platform/Gtk/GtkWebView.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <webkit/webkit.h>

#include <algorithm>
#include <utility>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Gtk/PageChannel.h"
#include "Platform/Gtk/PageConsole.h"
#include "Platform/Gtk/SoupHeaders.h"
#include "Platform/Gtk/WebProcessExtension/WebProcessMessages.h"
#include "Platform/UI/WebEngine.h"

namespace Platform {

/// Shared by the waiting evaluation and WebKit's callback, which may come after the wait gave up.
struct GtkPendingEvaluation {
    // Set by finish, whatever the outcome was: a script that threw also ends as done, with the
    // empty text.
    bool done = false;
    // Set by the timer of waitForAnswer. It ends the wait, not the evaluation: the answer may
    // still come and is then taken by finish.
    bool timedOut = false;
    std::string text;
    std::function<void(const std::string&)> completion;  // for evaluations nobody waits for
    WebView::LateAnswer lateAnswer;                      // set once the wait gave up
    bool unanswered = false;             // a page call no handler of the page's process took
    WebView::LateAnswer heldLateAnswer;  // an unanswered call's, for the script that replaces it

    /// The answer came: notes `value` and hands it to whoever takes it.
    void finish(std::string value) {
        // The text and the flag are set before any callback runs, so code called from here already
        // sees this evaluation as answered. In this file an evaluation has either a completion
        // (evaluateJavaScript) or a late answer (the waiting calls), not both.
        text = std::move(value);
        done = true;
        if (completion) completion(text);
        answerLate(text);
    }

    /// Hands `value` to the late answer, once.
    void answerLate(const std::string& value) {
        // Empty while the wait is still on, and for callers that passed no late answer: the value
        // then stays in `text`.
        if (!lateAnswer) return;
        // Taken out of the member before the call, so that a second finish or answerLate from
        // inside the answer finds nothing to call. The explicit null is needed because a
        // moved-from std::function has no specified state.
        const auto answer = std::move(lateAnswer);
        lateAnswer = nullptr;
        answer(value);
    }
};

namespace {

WebKitWebView* wk(void* view) {
    return static_cast<WebKitWebView*>(view);
}

/// Evaluations waiting, across all web views: while one waits, events are kept back.
int& evaluationDepth() {
    // One count for the whole process, without a lock because the waits run on the main thread.
    // Evaluations nest when a callback run during a wait evaluates too, so this can be above 1.
    static int depth = 0;
    return depth;
}

/// Holds the main queue (and counts the evaluation) for one nested wait.
class EvaluationScope {
  public:
    // The queue is remembered, so that the destructor releases the very one that was held even if
    // another is installed by then. Nested scopes hold it once each, and each release undoes one
    // hold.
    EvaluationScope() : queue_(GlibMainQueue::installed()) {
        if (queue_) queue_->hold();
        ++evaluationDepth();
    }
    ~EvaluationScope() {
        --evaluationDepth();
        if (queue_) queue_->release();
    }
    // A copy would lower the depth and release the queue a second time.
    EvaluationScope(const EvaluationScope&) = delete;
    EvaluationScope& operator=(const EvaluationScope&) = delete;

  private:
    // Null when no queue is installed; the evaluation is then still counted.
    GlibMainQueue* queue_;
};

/// A string as it is, a number or boolean as String(value), anything else the empty text.
std::string textOfValue(JSCValue* value) {
    // Taken as bytes with their length, because a JavaScript string may hold a NUL character and a
    // plain C string would end there: "a\0b" gives three bytes, not one.
    if (jsc_value_is_string(value)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // GLib may give a null pointer for zero bytes, and std::string must not be built from
        // null.
        std::string text(data ? data : "", size);
        g_bytes_unref(bytes);
        return text;
    }
    // For example 3 gives "3" and true gives "true", while null, undefined, arrays and objects
    // fall through to the empty text below.
    if (jsc_value_is_number(value) || jsc_value_is_boolean(value)) {
        gchar* text = jsc_value_to_string(value);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    return {};
}

// `data` is a shared pointer allocated on the heap by the sender, and this callback owns it: the
// unique_ptr frees it on return. That extra reference keeps the evaluation alive when the waiting
// caller has long gone.
void evaluationFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<GtkPendingEvaluation>> pending(
        static_cast<std::shared_ptr<GtkPendingEvaluation>*>(data));
    GError* error = nullptr;
    // Null with `error` set when the script threw or could not run. The text then stays empty and
    // finish is called all the same, or the waiting loop would run until its timeout.
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string text;
    if (value) {
        text = textOfValue(value);
        g_object_unref(value);
    }
    if (error) g_error_free(error);
    (*pending)->finish(std::move(text));
}

// The counterpart of evaluationFinished for calls sent as messages, with the same ownership of
// `data`. The reply of the page's process carries the result as one string.
void pageCallFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<GtkPendingEvaluation>> pending(
        static_cast<std::shared_ptr<GtkPendingEvaluation>*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string text;
    if (reply) {
        GVariant* parameters = webkit_user_message_get_parameters(reply);
        // A reply with no parameters, or with some other type, counts as the empty text; reading
        // it as a string without this check would be a GLib error.
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
            gsize size = 0;
            const char* chars = g_variant_get_string(parameters, &size);
            text.assign(chars, size);
        }
        g_object_unref(reply);
    }
    // Must be noted before finish, since waitForAnswer and its caller look at it as soon as the
    // evaluation is done. Other errors leave it false: the call may have run, so it must not be
    // repeated as a script.
    if (error) {
        (*pending)->unanswered = g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR,
                                                 WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
        g_error_free(error);
    }
    (*pending)->finish(std::move(text));
}

// Used for what the delegate is told about a navigation; kinds without a counterpart here, such as
// a load the application asked for, become `other`.
NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationType::linkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationType::formSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationType::backForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationType::reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationType::formResubmitted;
        default:
            return NavigationType::other;
    }
}

// Copies all it needs out of WebKit's request, so the result may outlive the signal that brought
// it, as events kept back do.
URLRequest requestFrom(WebKitURIRequest* source) {
    const char* uri = webkit_uri_request_get_uri(source);
    URLRequest request(uri ? uri : "");
    if (const char* method = webkit_uri_request_get_http_method(source))
        request.setHTTPMethod(method);
    addSoupHeaders(webkit_uri_request_get_http_headers(source), request);
    return request;
}

// Turns WebKit's error into the platform's. Two cases become the "cancelled" error of the URL
// domain, which a delegate can tell from a real failure; the rest keep the GLib domain name, code
// and message.
PlatformError errorFrom(const GError* error, const char* failingURI) {
    std::optional<std::string> url;
    if (failingURI) url = failingURI;
    if (!error)
        return PlatformError("WebKitNetworkError", WEBKIT_NETWORK_ERROR_FAILED, "Load failed", url);
    // A load turned into a download (which the engine refuses) or stopped by a policy decision
    // was called off, not broken: the page stays as it was.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return PlatformError(kURLErrorDomain, kURLErrorCancelled, "cancelled", url);
    return PlatformError(g_quark_to_string(error->domain), error->code,
                         error->message ? error->message : "", url);
}

// Allowed navigations that never reach started, such as those of frames, would otherwise pile up.
// When a 17th is added the oldest is dropped.
constexpr std::size_t kRememberedNavigations = 16;

}  // namespace

// ---------------------------------------------------------------------------------------------
struct GtkWebView::Signals {
    // `data` is the web view that connectSignals passed as a raw pointer. It stays valid in the
    // handlers because the destructor disconnects them first.
    static GtkWebView& of(gpointer data) { return *static_cast<GtkWebView*>(data); }

    // Answers WebKit's question whether to navigate, possibly after returning: TRUE tells WebKit
    // that the decision is taken over, and the reference held in `kept` lets the delegate be asked
    // later, when an evaluation is waiting now.
    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own rules
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* wkRequest = webkit_navigation_action_get_request(action);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // The web view has no other windows: a link for a new window navigates here, through
            // a decision of its own. An empty new window is not a navigation at all.
            const char* uri = webkit_uri_request_get_uri(wkRequest);
            webkit_policy_decision_ignore(decision);
            // For example a link with target="_blank" to a page loads that page in this view,
            // while window.open() without an address does nothing.
            if (uri && *uri && g_strcmp0(uri, "about:blank") != 0)
                webkit_web_view_load_request(view, wkRequest);
            return TRUE;
        }
        // Both values are read now and copied into the event, so it needs nothing of the
        // navigation action when it runs later.
        const URLRequest request = requestFrom(wkRequest);
        const NavigationType navigationType =
            navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
        std::shared_ptr<WebKitPolicyDecision> kept(
            WEBKIT_POLICY_DECISION(g_object_ref(decision)),
            [](WebKitPolicyDecision* d) { g_object_unref(d); });
        // Without a delegate every navigation is allowed. The decision is released with the last
        // copy of this event, also when the web view is gone before the event could run.
        of(data).deliver([kept, request, navigationType](GtkWebView& webView) {
            const auto delegate = webView.delegate();
            const bool allow = !delegate || delegate->webViewShouldStartLoadWithRequest(
                                                webView, request, navigationType);
            if (!allow) {
                // A refused load never starts, so its timeout must not fall on a later one.
                if (webView.apiRequest_ && webView.apiRequest_->URL() == request.URL())
                    webView.pendingTimeout_.reset();
                webkit_policy_decision_ignore(kept.get());
                return;
            }
            // Written anew for each allowed navigation, so it describes the latest one when
            // started reads it. A data: URL the application passed to loadRequest equals
            // apiRequest_ and gives false; the same URL opened by a script of the page gives true.
            webView.lastAllowedWasPageDataURL_ =
                lowercaseString(request.scheme()) == "data" &&
                !(webView.apiRequest_ && webView.apiRequest_->URL() == request.URL());
            // Remembered because the start of a load tells its URL but not its kind; started looks
            // the kind up here. This must come before the decision is used, which lets the load
            // start.
            auto& allowed = webView.allowedNavigations_;
            allowed.emplace_back(request.URL(), navigationType);
            if (allowed.size() > kRememberedNavigations) allowed.pop_front();
            webkit_policy_decision_use(kept.get());
        });
        return TRUE;
    }

    // Follows the main load through its stages. The web view's own flags change at once, while the
    // delegate hears of it through deliver, perhaps later; so the events carry copies and do not
    // read these flags.
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto& self = of(data);
        const char* rawURI = webkit_web_view_get_uri(view);
        const std::string uri = rawURI ? rawURI : "";
        if (event == WEBKIT_LOAD_STARTED) {
            started(self, uri);
            return;
        }
        if (self.stoppedDataLoad_) {  // refused as it started: its end is nobody's business
            // The finish is the last event of the refused load. Until it comes, the flag also
            // makes loadFailed swallow the failure that stopping causes.
            if (event == WEBKIT_LOAD_FINISHED) self.stoppedDataLoad_ = false;
            return;
        }
        switch (event) {
            case WEBKIT_LOAD_STARTED:  // answered above
                break;
            case WEBKIT_LOAD_REDIRECTED: {
                // Built from the new URL alone: method and headers of the original request are not
                // carried over.
                URLRequest redirected(uri);
                redirected.setMainDocumentURL(uri);
                self.deliver([redirected](GtkWebView& webView) {
                    if (const auto delegate = webView.delegate())
                        delegate->webViewDidRedirectMainFrameLoad(webView, redirected);
                });
                break;
            }
            case WEBKIT_LOAD_COMMITTED: {
                // From the commit on, the page is being shown, so the load timeout no longer
                // applies: it limits the time up to the first content and not the whole load.
                self.provisional_ = false;
                self.cancelLoadTimer();
                URLRequest committed(uri);
                committed.setMainDocumentURL(uri);
                // What request() returns. It changes at the commit and not at the start, so a load
                // that fails earlier leaves the request of the page still shown.
                self.committedRequest_ = std::move(committed);
                break;
            }
            case WEBKIT_LOAD_FINISHED: {
                self.provisional_ = false;
                self.loading_ = false;
                self.cancelLoadTimer();
                // Read and cleared before anything is delivered, because the delegate may start
                // the next load from its callback and that load needs a clean flag.
                const bool failed = self.loadFailed_;
                self.loadFailed_ = false;
                // WebKit ends a failed load with a finish as well; the delegate heard the failure.
                if (!failed)
                    self.deliver([](GtkWebView& webView) {
                        if (const auto delegate = webView.delegate())
                            delegate->webViewDidFinishLoad(webView);
                    });
                break;
            }
        }
    }

    static void started(GtkWebView& self, const std::string& uri) {
        // The main frame's navigation is the last one allowed before its start. WebKit starts
        // a data: one of the page's and then fails it: stopped here, it never reaches the
        // delegate, and the page (whose plugins would be reset) stays as it was.
        if (std::exchange(self.lastAllowedWasPageDataURL_, false)) {
            QRLLog("GtkWebView: refused to show a data: URL in place of the page");
            // Set before the stop, since the failure and finish it brings about must find the flag
            // already set to be ignored.
            self.stoppedDataLoad_ = true;
            webkit_web_view_stop_loading(wk(self.view_));
            return;
        }
        // A new load clears what the one before may have left, in particular a timeout or failure
        // whose closing events did not come.
        self.stoppedDataLoad_ = false;
        self.provisional_ = true;
        self.loading_ = true;
        self.loadFailed_ = false;
        self.timedOut_ = false;
        // The time counts from the actual start and not from loadRequest, so a wait for the
        // delegate's decision does not use it up. Taken once: a later load without a timeout of
        // its own gets none.
        if (self.pendingTimeout_) {
            self.startLoadTimer(*self.pendingTimeout_);
            self.pendingTimeout_.reset();
        }
        // When the start is the application's own request, the delegate gets it whole, with its
        // headers; for any other URL there is just the address to tell.
        URLRequest request = self.apiRequest_ && self.apiRequest_->URL() == uri ? *self.apiRequest_
                                                                                : URLRequest(uri);
        request.setMainDocumentURL(uri);
        NavigationType navigationType = NavigationType::other;
        auto& allowed = self.allowedNavigations_;
        // Searched from the newest, as one URL may be remembered more than once. With A as
        // linkClicked, B, then A as reload, a start of A finds reload and leaves the first two in
        // the list. No match gives `other`.
        for (auto it = allowed.rbegin(); it != allowed.rend(); ++it) {
            if (it->first != uri) continue;
            navigationType = it->second;
            // A reverse iterator's base() points one element past the one it names, so the next
            // one's base() is the forward iterator to exactly this element, as erase needs it. The
            // loop must end here because the erase invalidates the iterators.
            allowed.erase(std::next(it).base());
            break;
        }
        // Both calls are made in one event, so nothing can come between them, and the same
        // delegate gets both.
        self.deliver([request, navigationType](GtkWebView& webView) {
            const auto delegate = webView.delegate();
            if (!delegate) return;
            delegate->webViewWillStartMainFrameLoad(webView, request, navigationType);
            delegate->webViewDidStartLoad(webView);
        });
    }

    // Returns TRUE on each path, which tells WebKit the failure is handled. Every failure the
    // delegate hears of passes here, except the end of the web process during a load.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error,
                               gpointer data) {
        auto& self = of(data);
        if (self.stoppedDataLoad_) return TRUE;  // refused as it started
        // A load the end of the web process cut off was reported then.
        if (!self.loading_ && self.loadFailed_) return TRUE;
        self.provisional_ = false;
        self.loading_ = false;
        self.cancelLoadTimer();
        // Left set for the finish that WebKit sends after a failure; loadChanged then clears it
        // without reporting a finished load.
        self.loadFailed_ = true;
        // Stopping a load after its time is up looks like any cancelled load to WebKit. timedOut_,
        // set by loadTimedOut just before the stop, tells the two apart.
        const PlatformError failure =
            self.timedOut_
                ? PlatformError(kURLErrorDomain, kURLErrorTimedOut, "The request timed out.",
                                failingURI ? std::optional<std::string>(failingURI) : std::nullopt)
                : errorFrom(error, failingURI);
        self.timedOut_ = false;
        self.deliver([failure](GtkWebView& webView) {
            if (const auto delegate = webView.delegate())
                delegate->webViewDidFailLoadWithError(webView, failure);
        });
        return TRUE;  // no error page of WebKit's: the page stays as the failed load left it
    }

    // With answersScriptDialogs off, FALSE leaves the dialog to WebKit. With it on, each kind is
    // logged and answered on the spot, so the page's script goes on without a user.
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        if (!of(data).engine_.options().answersScriptDialogs) return FALSE;  // WebKit shows it
        const char* message = webkit_script_dialog_get_message(dialog);
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                QRLLog("[alert] %@", message);
                break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                QRLLog("[confirm, answered Cancel] %@", message);
                webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // No text is set on the dialog, so the page's prompt() gets null, as it does when
                // a user cancels.
                QRLLog("[prompt, answered Cancel] %@", message);
                break;
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                // Leaving, so that an unattended run is never stuck on a page.
                QRLLog("[leave page, answered Leave] %@", message);
                webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                break;
        }
        return TRUE;
    }

    // Refuses whatever the page asks for, such as its location or the camera; the object's type
    // name in the log tells which it was. The TRUE says the request is answered.
    static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        QRLLog("GtkWebView: refused the page's permission request (%@)",
               G_OBJECT_TYPE_NAME(request));
        webkit_permission_request_deny(request);
        return TRUE;
    }

    // The web-process extension's log lines arrive as messages to the page's web view.
    static gboolean userMessageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        // The page's process asks for its socket with this message and waits for a reply, which
        // openPageChannel gives on success and on failure alike.
        if (g_strcmp0(webkit_user_message_get_name(message), kPageChannelMessage) == 0) {
            of(data).openPageChannel(message);
            return TRUE;
        }
        if (g_strcmp0(webkit_user_message_get_name(message), kExtensionLogMessage) != 0)
            return FALSE;
        GVariant* parameters = webkit_user_message_get_parameters(message);
        // A log message without a string is dropped, but still counts as handled, because its name
        // is ours.
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
            Log::write(g_variant_get_string(parameters, nullptr));
        return TRUE;
    }

    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
        QRLLog("GtkWebView: the web process ended (%@)",
               reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                    : "terminated");
        of(data).webProcessEnded();
    }

    static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
        // Nothing in the application can answer a login: a dialog of WebKit's would wait
        // unseen and the load would never end. Going on without credentials, the server's own
        // answer to the unauthenticated request is shown.
        QRLLog(
            "GtkWebView: answered the authentication challenge of %@ without credentials (no way "
            "to ask for them)",
            webkit_authentication_request_get_host(request));
        webkit_authentication_request_authenticate(request, nullptr);
        return TRUE;
    }
};

// ---------------------------------------------------------------------------------------------
std::shared_ptr<GtkWebView> GtkWebView::create(GtkWebEngine& engine) {
    Platform::assertMainThread("GtkWebView::create");
    // The constructor is not public, so std::make_shared cannot be used. Signals and channels are
    // set up after this line because weak_from_this, which the channel handlers rely on, gives
    // nothing until a shared pointer owns the object.
    std::shared_ptr<GtkWebView> webView(new GtkWebView(engine));
    webView->connectSignals();
    webView->addScriptMessageChannel(PageConsole::kChannelName, "", PageConsole::script(),
                                     [](const QRLValue& message) { PageConsole::print(message); });
    return webView;
}

GtkWebView::GtkWebView(GtkWebEngine& engine)
    : engine_(engine),
      scrollView_({[this](bool enabled) { setScrollEnabled(enabled); },
                   [this](bool report) { reportScrolls(report); },
                   [this](double x, double y) {
                       evaluateJavaScript(QRLFormat("window.scrollTo(%f, %f);", x, y), nullptr);
                   }}) {
    // May be null, in which case webkit_web_view_new below uses WebKit's default session. The
    // session can be given at construction only, hence g_object_new with the property in the other
    // case.
    auto* session = static_cast<WebKitNetworkSession*>(engine.networkSession());
    GtkWidget* widget =
        session
            ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr))
            : webkit_web_view_new();
    // A new widget has a floating reference. Sinking it makes this object an owner, so the view
    // survives being taken out of its parent and lives until the destructor releases it.
    view_ = g_object_ref_sink(widget);
    channels_ = std::make_unique<GtkScriptMessageChannels>(view_);
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);

    WebKitSettings* settings = webkit_web_view_get_settings(wk(view_));
    // The platform's media defaults, so that a missing preference means what it always meant.
    webkit_settings_set_media_playback_allows_inline(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    // Pages of the bundle are files that read their neighbours and reach their servers; what
    // they may reach is the whitelist's business.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, engine.options().developerExtras);
}

void GtkWebView::connectSignals() {
    // Every handler gets `this` as its data. The destructor finds them by that value, so a handler
    // connected with other data would not be removed there.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(Signals::scriptDialog), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(Signals::permissionRequest), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::webProcessTerminated),
                     this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(Signals::authenticate), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(Signals::userMessageReceived),
                     this);
}

GtkWebView::~GtkWebView() {
    // The timer and the channel's source hold a raw pointer to this object, so both must go before
    // it does. Closing the channel also finishes the calls still waiting on it with the empty
    // text.
    cancelLoadTimer();
    closePageChannel();
    // The view may live on if something else holds a reference, for instance its parent widget.
    // Without this its next signal would reach a destroyed object.
    g_signal_handlers_disconnect_by_data(view_, this);
    // Released while the view it was made for is still there, hence before the unref below.
    channels_.reset();
    if (scrollStyleSheet_)
        webkit_user_style_sheet_unref(static_cast<WebKitUserStyleSheet*>(scrollStyleSheet_));
    g_object_unref(view_);
}

// --- Evaluation -------------------------------------------------------------------------------
std::string GtkWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    // Here a wait that gave up and a script without a result look the same: both give the empty
    // text.
    return evaluateAndWait(script, nullptr).value_or(std::string());
}

std::optional<std::string> GtkWebView::evaluateJavaScriptKeepingLateAnswer(
    const std::string& script, LateAnswer lateAnswer) {
    // A returned value means `lateAnswer` is not used. std::nullopt means the wait gave up, and
    // `lateAnswer` gets the value if it comes afterwards, or the empty text if the web process
    // ends first.
    return evaluateAndWait(script, std::move(lateAnswer));
}

std::optional<std::string> GtkWebView::evaluateAndWait(const std::string& script,
                                                       LateAnswer lateAnswer) {
    // The nested wait below iterates the main context, which only the main thread may do.
    Platform::assertMainThread("GtkWebView::stringByEvaluatingJavaScriptFromString");
    const auto keepAlive = shared_from_this();  // a callback run during the wait may drop us
    willUse();
    auto pending = std::make_shared<GtkPendingEvaluation>();
    // Comes before the send, since it may have to put the fence message ahead of this script.
    sendingByWebKitRoad(pending);
    // The length is passed along, so the script may contain NUL bytes. The first null selects the
    // page's own script world, where the page's functions and variables are visible.
    webkit_web_view_evaluate_javascript(
        wk(view_), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        evaluationFinished, new std::shared_ptr<GtkPendingEvaluation>(pending));
    return waitForAnswer(pending, std::move(lateAnswer));
}

bool GtkWebView::carriesFunctionCalls() const {
    // The second part turns false for good in this web view once a page's process has left a call
    // unhandled, which saves a useless message before each script.
    return GtkWebEngine::loadsWebProcessExtension() && !pageCallsUnanswered_;
}

std::optional<std::string> GtkWebView::callFunctionKeepingLateAnswer(
    const std::string& functionPath, const std::string& argumentListsJSON, LateAnswer lateAnswer) {
    // Without the web-process extension (not loaded, or a page of a web process without it) the
    // calls go as a script.
    if (!carriesFunctionCalls() || !isFunctionPath(functionPath))
        return WebView::callFunctionKeepingLateAnswer(functionPath, argumentListsJSON,
                                                      std::move(lateAnswer));
    // From here the call goes either by the channel or by a message. The same `pending` serves
    // both, as the channel is left again just when its send fails and nothing was noted for it.
    Platform::assertMainThread("GtkWebView::callFunctionKeepingLateAnswer");
    const auto keepAlive = shared_from_this();
    willUse();
    auto pending = std::make_shared<GtkPendingEvaluation>();
    // A call that fits one piece goes by the page's channel, when it has one and room for it,
    // and nothing sent before it by the other road still waits.
    if (channelFd_ >= 0 &&
        functionPath.size() + 1 + argumentListsJSON.size() <= kPageChannelPiece &&
        !webKitRoadBusy()) {
        // The frame is the path, a NUL and the arguments. With "app.add" and "[[1,2]]" that is 7 +
        // 1 + 7 = 15 bytes, the same sum the size check above uses.
        std::string frame;
        frame.reserve(functionPath.size() + 1 + argumentListsJSON.size());
        frame += functionPath;
        frame += '\0';
        frame += argumentListsJSON;
        if (sendPageChannelFrame(channelFd_, frame, false)) {
            // Frames carry no number: an answer belongs to the call that has waited longest. So a
            // call joins the end of the list, and just after its frame was really sent. The answer
            // cannot overtake this line, as it is read by the main loop.
            channelCalls_.push_back(pending);
            return waitForAnswer(pending, std::move(lateAnswer));
        }
    }
    sendingByWebKitRoad(pending);
    webkit_web_view_send_message_to_page(
        wk(view_),
        webkit_user_message_new(kPageCallMessage, g_variant_new("(ss)", functionPath.c_str(),
                                                                argumentListsJSON.c_str())),
        nullptr, pageCallFinished, new std::shared_ptr<GtkPendingEvaluation>(pending));
    // Waited for, and logged, as an evaluation is: to the page it is one.
    auto answer = waitForAnswer(pending, std::move(lateAnswer));
    // Also false when the wait gave up, so that result is returned as it is and the call is not
    // made a second time as a script.
    if (!pending->unanswered) return answer;
    // No extension in the page's process took the call, and nothing was called: from now on
    // the calls go as scripts.
    pageCallsUnanswered_ = true;
    QRLLog("GtkWebView: the page's process does not take calls; they go as scripts");
    // The late answer was moved into waitForAnswer, which put it back into the evaluation when it
    // saw the call unhandled. The script that replaces the call needs it from there.
    return WebView::callFunctionKeepingLateAnswer(functionPath, argumentListsJSON,
                                                  std::move(pending->heldLateAnswer));
}

bool GtkWebView::webKitRoadBusy() {
    // Drops answered entries from the front and stops at the first that still waits, so one behind
    // it may stay a while; that does not change the result. The entries are weak: one whose
    // evaluation no longer exists has had its callback and counts as answered.
    while (!webKitRoad_.empty()) {
        const auto first = webKitRoad_.front().lock();
        if (first && !first->done) return true;
        webKitRoad_.pop_front();
    }
    return false;
}

// Notes an evaluation that WebKit is to carry and must be called before it is sent. Scripts and
// messages share this list, so the channel stays unused while either is unanswered and a later
// call cannot overtake them.
void GtkWebView::sendingByWebKitRoad(const std::shared_ptr<GtkPendingEvaluation>& pending) {
    // Calls on the channel that still wait were made earlier but travel by another way. The fence
    // goes out before the caller's own message, to mark that order for the page's process. No
    // callback is given, as no reply is needed.
    if (!channelCalls_.empty())
        webkit_web_view_send_message_to_page(
            wk(view_), webkit_user_message_new(kPageChannelFenceMessage, nullptr), nullptr, nullptr,
            nullptr);
    webKitRoadBusy();  // forgets what was answered
    webKitRoad_.push_back(pending);
}

// Makes a pair of connected sockets, keeps one end and sends the other to the page's process in
// the reply to its request.
void GtkWebView::openPageChannel(void* request) {
    auto* message = static_cast<WebKitUserMessage*>(request);
    int pair[2];
    // SOCK_SEQPACKET keeps the bounds of each piece, so one read gives one piece and not a mix of
    // two. SOCK_CLOEXEC keeps the descriptors out of programs this process starts.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        QRLLog("GtkWebView: no channel to the page (%@); page calls go as messages",
               std::string(g_strerror(errno)));
        // A reply with no descriptor list tells the page's process that there is no channel, so it
        // is not left waiting.
        webkit_user_message_send_reply(message,
                                       webkit_user_message_new(kPageChannelMessage, nullptr));
        return;
    }
    // A new page's process asks: the channel of the one before is done with.
    closePageChannel();
    GUnixFDList* fds = g_unix_fd_list_new();
    // Since the list has its own duplicate, ours is closed next. If it stayed open, this process
    // would itself hold the far end, and the end of the page's process would not show as a
    // hang-up.
    g_unix_fd_list_append(fds, pair[1], nullptr);  // the list keeps a copy
    ::close(pair[1]);
    webkit_user_message_send_reply(
        message, webkit_user_message_new_with_fd_list(kPageChannelMessage, nullptr, fds));
    // Our reference goes; the reply keeps the list for as long as it needs it.
    g_object_unref(fds);
    channelFd_ = pair[0];
    // Hang-up and error are watched as well, so that the reader also runs when the other end is
    // gone and can report the channel as closed.
    channelSource_ = g_unix_fd_add(
        channelFd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            auto& self = *static_cast<GtkWebView*>(data);
            // One piece is read per call of this handler. While the frame is incomplete the source
            // just stays, and the main loop calls again for the next piece.
            const auto read = self.channelReader_->readPiece(fd);
            if (read == PageChannelReader::Read::nothingYet) return G_SOURCE_CONTINUE;
            if (read == PageChannelReader::Read::closed) {
                self.channelSource_ = 0;  // removed by returning so
                self.closePageChannel();
                return G_SOURCE_REMOVE;
            }
            if (self.channelCalls_.empty()) return G_SOURCE_CONTINUE;  // nobody asked: dropped
            // Taken off the list before finish, because a late answer called from there may send a
            // new call, which adds to the same list.
            const auto pending = std::move(self.channelCalls_.front());
            self.channelCalls_.pop_front();
            pending->finish(std::move(self.channelReader_->frame()));
            return G_SOURCE_CONTINUE;
        },
        this);
    // A new reader for each channel, so half a frame from the channel before cannot be joined to
    // the first one here. The source cannot fire before this line, as the main loop does not run
    // in between.
    channelReader_ = std::make_unique<PageChannelReader>();
}

void GtkWebView::closePageChannel() {
    // Makes a second call harmless: the destructor and openPageChannel call this whether or not a
    // channel is open.
    if (channelFd_ < 0) return;
    if (channelSource_) g_source_remove(channelSource_);
    channelSource_ = 0;
    ::close(channelFd_);
    // Marked as closed before the calls below are finished: a late answer run from there may call
    // the page again, and that call must then go as a message and not to a closed descriptor.
    channelFd_ = -1;
    // What was asked of the page that had this channel is not answered any more.
    auto calls = std::move(channelCalls_);
    // The list was moved to a local one, so calls added while the old ones are finished are not
    // touched by this loop. Clearing gives the moved-from member a known state.
    channelCalls_.clear();
    for (const auto& pending : calls) pending->finish(std::string());
}

std::optional<std::string> GtkWebView::waitForAnswer(
    const std::shared_ptr<GtkPendingEvaluation>& pending, LateAnswer lateAnswer) {
    // Already answered, so there is no nested loop and no event is kept back.
    if (pending->done) return pending->text;
    GlibMainQueue* queue = GlibMainQueue::installed();
    // An application that is ending already gets a shorter wait and not none: with the usual 30
    // seconds, the smaller of 30 and kEndingEvaluationTimeout counts. An end that begins during
    // the wait stops it at once, through endBegan.
    const bool endingAlready = queue && queue->isEnding();
    double timeout = engine_.options().evaluationTimeout;
    if (endingAlready) timeout = std::min(timeout, kEndingEvaluationTimeout);
    // Compared with the counter during the wait. Each nested wait has its own copy, so one ended
    // process stops all waits begun before it and none begun after.
    const unsigned processEndings = processEndings_;
    const auto endBegan = [&] { return !endingAlready && queue && queue->isEnding(); };

    // From here until the return, delegate events of all web views are kept back. It has to stand
    // before the loop, since that runs WebKit's signal handlers in the middle of the caller's
    // code.
    EvaluationScope scope;
    // Takes milliseconds: 30.0 seconds become 30000. The raw pointer is good for as long as the
    // timer exists, because the caller holds the evaluation and the timer is gone before this
    // function returns.
    const guint timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(timeout * 1000.0),
        [](gpointer data) -> gboolean {
            static_cast<GtkPendingEvaluation*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        pending.get(), nullptr);
    // Each pass sleeps until some event was handled and then looks at the four reasons to stop.
    // The timer is itself such an event, so the loop wakes up even when nothing else happens.
    while (!pending->done && !pending->timedOut && !endBegan() && processEndings_ == processEndings)
        g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has removed itself, and removing it again would make GLib complain about
    // an unknown source.
    if (!pending->timedOut) g_source_remove(timer);
    // Looked at before the other reasons, so an answer that came together with the timeout or the
    // end still counts. The late answer is then dropped, unless the call was left unhandled and
    // goes out again as a script.
    if (pending->done) {
        if (pending->unanswered) pending->heldLateAnswer = std::move(lateAnswer);
        return pending->text;
    }
    // The page that was to answer is gone, and with it what it had queued.
    if (processEndings_ != processEndings) return std::string();

    if (endBegan()) {
        QRLLog("GtkWebView: the application is ending; a script evaluation stops waiting");
    } else {
        QRLLog(
            "GtkWebView: no answer to a script evaluation within %.1f seconds; giving the empty "
            "text",
            timeout);
    }
    // The list lets webProcessEnded answer with the empty text if the process goes before the
    // value comes. Its entries are weak, as WebKit's callback keeps the evaluation alive.
    if (lateAnswer) {
        pending->lateAnswer = std::move(lateAnswer);
        lateEvaluations_.push_back(pending);
    }
    // Tells "no answer yet" from an empty answer, which the callers that keep a late answer depend
    // on.
    return std::nullopt;
}

void GtkWebView::evaluateJavaScript(const std::string& script,
                                    std::function<void(const std::string&)> completion) {
    Platform::assertMainThread("GtkWebView::evaluateJavaScript");
    willUse();
    auto pending = std::make_shared<GtkPendingEvaluation>();
    // May be null when nobody wants the result. It is called straight from WebKit's callback and
    // not through deliver, so it can run while another evaluation waits.
    pending->completion = std::move(completion);
    sendingByWebKitRoad(pending);
    webkit_web_view_evaluate_javascript(
        wk(view_), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        evaluationFinished, new std::shared_ptr<GtkPendingEvaluation>(std::move(pending)));
}

void GtkWebView::webProcessEnded() {
    // Comes first, because this is what ends the waits: they are further up the call stack and see
    // the new value when this handler returns to their loop.
    ++processEndings_;
    // What went to the process that is gone orders nothing in the next one.
    webKitRoad_.clear();
    // Late answers still due will not come from the process that is gone.
    auto due = std::move(lateEvaluations_);
    lateEvaluations_.clear();
    // Evaluations that were answered meanwhile have no late answer left, so calling them here does
    // nothing.
    for (const auto& weak : due)
        if (const auto pending = weak.lock()) pending->answerLate(std::string());
    if (loading_) {
        provisional_ = false;
        loading_ = false;
        // With loading_ false and this flag true, loadFailed takes a failure WebKit still sends
        // for this load as already reported.
        loadFailed_ = true;
        cancelLoadTimer();
        const char* uri = webkit_web_view_get_uri(wk(view_));
        const PlatformError failure(kWebViewErrorDomain, kWebViewErrorWebProcessEnded,
                                    "The web content process ended.",
                                    uri ? std::optional<std::string>(uri) : std::nullopt);
        deliver([failure](GtkWebView& webView) {
            if (const auto delegate = webView.delegate())
                delegate->webViewDidFailLoadWithError(webView, failure);
        });
    }
    // Sent after the load failure, if there was one, and also when no load was under way.
    deliver([](GtkWebView& webView) {
        if (const auto delegate = webView.delegate())
            delegate->webViewWebContentProcessDidTerminate(webView);
    });
}

// --- Delegate events --------------------------------------------------------------------------
bool GtkWebView::mustKeepBack() const {
    // The second part keeps the order after a wait has ended: while an earlier event is still in
    // the queue, a new one delivered directly would overtake it.
    return evaluationDepth() > 0 || keptBack_ > 0;
}

void GtkWebView::deliver(std::function<void(GtkWebView&)> event) {
    // Without a main queue there is nowhere to keep an event, so it runs now, even in the middle
    // of a wait.
    if (!mustKeepBack() || !MainQueue::isInstalled()) {
        const auto keepAlive = weak_from_this().lock();  // the delegate may drop the web view
        event(*this);
        return;
    }
    ++keptBack_;
    // Holds the web view weakly: an event still queued when the view goes away is dropped and does
    // not prolong its life.
    MainQueue::shared().async([weak = weak_from_this(), event = std::move(event)] {
        const auto self = weak.lock();
        if (!self) return;
        // Lowered before the event runs. If it was the last one kept back, what its delegate call
        // sets off is delivered at once; with one more in the queue the count stays 1 and new
        // events line up behind it.
        --self->keptBack_;
        event(*self);
    });
}

// --- Loading ----------------------------------------------------------------------------------
void GtkWebView::applyProcessUserAgent() {
    // The process-wide agent belongs to whichever controller loads now; a web view that took
    // one already stays with its own controller's.
    if (userAgentKept_) return;
    const auto& wanted = WebEngine::userAgent();
    if (!wanted) return;
    webkit_settings_set_user_agent(webkit_web_view_get_settings(wk(view_)), wanted->c_str());
    // Set only when an agent was really applied. While none is wanted the question stays open, and
    // the next load asks again.
    userAgentKept_ = true;
}

void GtkWebView::loadRequest(const URLRequest& request) {
    Platform::assertMainThread("GtkWebView::loadRequest");
    willUse();
    lastAllowedWasPageDataURL_ = false;  // what starts next is this load
    applyProcessUserAgent();
    // Kept for comparison by URL: decidePolicy and started use it to tell the application's own
    // load from one the page began.
    apiRequest_ = request;
    // A timeout of an earlier request that never started must not fall on this one. An interval of
    // 0 or less means no timer of ours.
    pendingTimeout_.reset();
    if (request.timeoutInterval() > 0) pendingTimeout_ = request.timeoutInterval();
    WebKitURIRequest* wkRequest = webkit_uri_request_new(request.URL().c_str());
    // WebKit has no header list for a request that is not HTTP, such as a file: URL, and gives
    // null.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(wkRequest)) {
        for (const auto& [name, value] : request.allHTTPHeaderFields())
            soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_web_view_load_request(wk(view_), wkRequest);
    g_object_unref(wkRequest);
}

void GtkWebView::loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) {
    Platform::assertMainThread("GtkWebView::loadHTMLString");
    willUse();
    lastAllowedWasPageDataURL_ = false;
    applyProcessUserAgent();
    // The text has no request of its own. An earlier one with the same URL as the base would
    // otherwise be reported for this load, and its timeout would apply too.
    apiRequest_.reset();
    pendingTimeout_.reset();
    webkit_web_view_load_html(wk(view_), html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

void GtkWebView::stopLoading() {
    Platform::assertMainThread("GtkWebView::stopLoading");
    willUse();
    // Covers a load that was asked for but has not started. timedOut_ stays as it is, so the
    // failure that follows is told as cancelled and not as a timeout.
    pendingTimeout_.reset();
    cancelLoadTimer();
    webkit_web_view_stop_loading(wk(view_));
}

void GtkWebView::reload() {
    Platform::assertMainThread("GtkWebView::reload");
    willUse();
    lastAllowedWasPageDataURL_ = false;  // what starts next is this load
    applyProcessUserAgent();
    // apiRequest_ is left alone: if the page reloaded has that URL, the delegate is again given
    // the full request.
    webkit_web_view_reload(wk(view_));
}

bool GtkWebView::canGoBack() const {
    return webkit_web_view_can_go_back(wk(view_));
}
bool GtkWebView::canGoForward() const {
    return webkit_web_view_can_go_forward(wk(view_));
}
void GtkWebView::goBack() {
    Platform::assertMainThread("GtkWebView::goBack");
    willUse();
    lastAllowedWasPageDataURL_ = false;
    webkit_web_view_go_back(wk(view_));
}
void GtkWebView::goForward() {
    Platform::assertMainThread("GtkWebView::goForward");
    willUse();
    lastAllowedWasPageDataURL_ = false;
    webkit_web_view_go_forward(wk(view_));
}
std::optional<URLRequest> GtkWebView::request() const {
    // Empty until the first page is committed; after a redirect it has the final address.
    return committedRequest_;
}
bool GtkWebView::isLoading() const {
    // Asks WebKit and not loading_, which serves the reporting of failures and follows the
    // signals.
    return webkit_web_view_is_loading(wk(view_));
}

void GtkWebView::startLoadTimer(double seconds) {
    // At most one load timer exists; an id overwritten here could not be cancelled any more.
    cancelLoadTimer();
    // Whole milliseconds: 2.5 seconds become 2500.
    loadTimer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000.0),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkWebView*>(data);
            // Cleared before the stop, because the failure that follows calls cancelLoadTimer, and
            // this source is already being removed by the return value below.
            self->loadTimer_ = 0;
            self->loadTimedOut();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkWebView::cancelLoadTimer() {
    // Zero means no timer, which makes this free to call at any time; the commit, the finish and
    // the failure of one load each do.
    if (loadTimer_ == 0) return;
    g_source_remove(loadTimer_);
    loadTimer_ = 0;
}

void GtkWebView::loadTimedOut() {
    // WebKit reports the stopped load as cancelled; the failure handler makes it a timeout.
    timedOut_ = true;
    // Must follow the flag above: the failure may be reported from within this call.
    webkit_web_view_stop_loading(wk(view_));
}

// --- Page settings ----------------------------------------------------------------------------
bool GtkWebView::setAllowsInlineMediaPlayback(bool allows) {
    Platform::assertMainThread("GtkWebView::setAllowsInlineMediaPlayback");
    webkit_settings_set_media_playback_allows_inline(webkit_web_view_get_settings(wk(view_)),
                                                     allows);
    return true;
}

bool GtkWebView::setMediaPlaybackRequiresUserAction(bool required) {
    Platform::assertMainThread("GtkWebView::setMediaPlaybackRequiresUserAction");
    webkit_settings_set_media_playback_requires_user_gesture(
        webkit_web_view_get_settings(wk(view_)), required);
    return true;
}

bool GtkWebView::allowsInlineMediaPlayback() const {
    return webkit_settings_get_media_playback_allows_inline(
        webkit_web_view_get_settings(wk(view_)));
}

bool GtkWebView::mediaPlaybackRequiresUserAction() const {
    return webkit_settings_get_media_playback_requires_user_gesture(
        webkit_web_view_get_settings(wk(view_)));
}

std::string GtkWebView::currentUserAgent() const {
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(wk(view_)));
    // WebKit may give null, from which a std::string must not be built.
    return agent ? agent : "";
}

void GtkWebView::setBackgroundColor(double red, double green, double blue, double alpha) {
    Platform::assertMainThread("GtkWebView::setBackgroundColor");
    const GdkRGBA color{static_cast<float>(red), static_cast<float>(green),
                        static_cast<float>(blue), static_cast<float>(alpha)};
    webkit_web_view_set_background_color(wk(view_), &color);
}

void GtkWebView::setScrollEnabled(bool enabled) {
    auto* manager = webkit_web_view_get_user_content_manager(wk(view_));
    // The kept sheet doubles as the state: set means scrolling is off. Asking for the same state
    // twice does nothing, so the sheet is not added a second time.
    if (!enabled && !scrollStyleSheet_) {
        // At user level an !important rule wins over the page's own !important rules, so the page
        // cannot switch scrolling on again. It goes into the top frame, leaving embedded frames
        // scrollable.
        auto* sheet = webkit_user_style_sheet_new("html, body { overflow: hidden !important; }",
                                                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
        // The reference from creating the sheet is kept, since removing it needs the same object;
        // it is given back on enabling or in the destructor.
        scrollStyleSheet_ = sheet;
    } else if (enabled && scrollStyleSheet_) {
        auto* sheet = static_cast<WebKitUserStyleSheet*>(scrollStyleSheet_);
        webkit_user_content_manager_remove_style_sheet(manager, sheet);
        webkit_user_style_sheet_unref(sheet);
        scrollStyleSheet_ = nullptr;
    }
}

// --- Script messages, scrolls and editing ----------------------------------------------------
namespace {

/// Our own world, where the page cannot see the scroll listener or its channel.
constexpr char kScrollWorld[] = "quorvel";
// Also written out in the script below as messageHandlers.quorvelScroll; the two must stay the
// same, or scrolls are silently not posted.
constexpr char kScrollChannel[] = "quorvelScroll";
// The mark on the window keeps a second run in the same page from adding a second listener, which
// would post every scroll twice. The listener is passive, so it cannot hold up scrolling.
constexpr char kScrollScript[] = R"JS((function () {
    if (window.__quorvelScrollPosting) return;
    window.__quorvelScrollPosting = true;
    window.addEventListener('scroll', function () {
        var handlers = window.webkit && window.webkit.messageHandlers;
        if (handlers && handlers.quorvelScroll)
            handlers.quorvelScroll.postMessage([window.scrollX, window.scrollY]);
    }, { passive: true });
})();)JS";

}  // namespace

bool GtkWebView::addScriptMessageChannel(const std::string& name, const std::string& world,
                                         const std::string& script, ScriptMessageHandler handler) {
    Platform::assertMainThread("GtkWebView::addScriptMessageChannel");
    // An empty std::function would throw when the first message came.
    if (!handler) return false;
    // Messages are delegate events of a kind: kept back while an evaluation waits.
    return channels_->add(
        name, world, script,
        [weak = weak_from_this(), handler = std::move(handler)](const QRLValue& body) {
            if (const auto self = weak.lock())
                self->deliver([handler, body](GtkWebView&) { handler(body); });
        });
}

void GtkWebView::removeScriptMessageChannel(const std::string& name) {
    Platform::assertMainThread("GtkWebView::removeScriptMessageChannel");
    channels_->remove(name);
}

void GtkWebView::reportScrolls(bool report) {
    if (!report) {
        // Stops the messages on this side; turning the reports on again opens the channel anew.
        channels_->remove(kScrollChannel);
        return;
    }
    // Already reporting: without this the channel would be added twice under one name.
    if (channels_->isOpen(kScrollChannel)) return;
    // The plain `this` is enough here: addScriptMessageChannel wraps the handler in one that first
    // locks a weak pointer, so it does not run after the web view is gone. The posted position is
    // ignored; the message just says that the page scrolled.
    addScriptMessageChannel(kScrollChannel, kScrollWorld, kScrollScript,
                            [this](const QRLValue&) { scrollView_.pageDidScroll(); });
}

void GtkWebView::endEditing(bool force) {
    Platform::assertMainThread("GtkWebView::endEditing");
    (void)force;  // a page field cannot refuse to give up its focus
    // Sent without waiting, so the field may still have the focus when this returns. The body is
    // left out because it is the active element when no field has the focus.
    evaluateJavaScript(
        "(function () { var e = document.activeElement;"
        " if (e && e !== document.body && typeof e.blur === 'function') e.blur(); })();",
        nullptr);
}

}  // namespace Platform
