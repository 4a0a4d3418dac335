#pragma once
// The web view on WebKitGTK 6.0 (GTK 4). Main thread only, as every web view: loads, settings
// and evaluations assert it, and WebKit's signals arrive there.
//
// Synchronous evaluation: WebKit evaluates in the web process and answers asynchronously, so
// stringByEvaluatingJavaScriptFromString waits for the answer in a nested main loop. While any
// evaluation waits, the main queue is held and this web view's delegate callbacks are kept
// back; both run afterwards, in the order they arrived, once the outermost evaluation has
// returned (a navigation decision that arrives meanwhile is answered late). What the web
// process itself may be waiting for is served during the wait: script dialogs, requests to the
// system's URL schemes and permission requests. The wait ends after the engine's evaluation
// timeout with a log line and the empty text (evaluateJavaScriptKeepingLateAnswer hands the
// page's late value on instead of dropping it). When the application begins to end, a wait under
// way gives up at once and later waits last at most kEndingEvaluationTimeout, so a busy page
// cannot hold up the end; when the web process ends, waits end with the empty text.
//
// The web process: when it ends, a main-frame load in progress fails (kWebViewErrorDomain,
// kWebViewErrorWebProcessEnded) and the delegate hears webViewWebContentProcessDidTerminate.
//
// What the web view answers itself: HTTP authentication challenges go on without credentials
// (nothing can ask for them), so the server's own answer to an unauthenticated request is shown;
// permission requests are denied; downloads are refused by the engine.
//
// Delegate events: the delegate decides every navigation of every frame (WebKit does not tell
// which frame navigates, so the request's mainDocumentURL is absent); the main frame's load
// start is reported as webViewWillStartMainFrameLoad followed by webViewDidStartLoad, each
// server redirect of that load as webViewDidRedirectMainFrameLoad, then one
// webViewDidFinishLoad or webViewDidFailLoadWithError per load. A cancelled load fails with
// kURLErrorCancelled (-999); a load whose main resource does not arrive within the request's
// timeout is stopped and fails with kURLErrorTimedOut. WebKit does not show a data: URL the page
// sends its main frame to (it starts the load, then fails it): such a load is stopped as it
// starts, with a log line, and reaches the delegate not at all (data: frames load as usual).
//
// The user agent: the first load started through loadRequest, loadHTMLString or reload while a
// process-wide user agent is set (WebEngine::userAgent) takes it, and the web view keeps it for
// good, so each web view stays with the agent of the controller that loaded it first, whoever
// sets the process-wide one later. Until then the web view sends the engine's own.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gtk/GtkScriptMessageChannels.h"
#include "Platform/Gtk/GtkScrollView.h"
#include "Platform/UI/WebView.h"

namespace Platform {

class GtkWebEngine;
class PageChannelReader;
struct GtkPendingEvaluation;

class GtkWebView : public WebView, public std::enable_shared_from_this<GtkWebView> {
  public:
    /// A new web view of `engine` (which must outlive it). Main thread, GTK initialised.
    static std::shared_ptr<GtkWebView> create(GtkWebEngine& engine);
    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    /// How long an evaluation may wait once the application is ending.
    static constexpr double kEndingEvaluationTimeout = 1.0;

    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;
    std::optional<std::string> evaluateJavaScriptKeepingLateAnswer(const std::string& script,
                                                                   LateAnswer lateAnswer) override;
    /// Carried by the web-process extension as a message to the page (no script is compiled),
    /// waited for as an evaluation is; a script when the page's process has no extension.
    std::optional<std::string> callFunctionKeepingLateAnswer(const std::string& functionPath,
                                                             const std::string& argumentListsJSON,
                                                             LateAnswer lateAnswer) override;
    bool carriesFunctionCalls() const override;
    /// Evaluates `script` without waiting: `completion` gets the text (same rule as above) on
    /// the main thread as soon as WebKit answers, even while an evaluation waits, and is not
    /// held back. For fire-and-forget scripts and for measuring WebKit's own round trip.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const std::string&)> completion);

    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    void stopLoading() override;
    void reload() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    std::optional<URLRequest> request() const override;
    bool isLoading() const override;

    bool setAllowsInlineMediaPlayback(bool allows) override;
    bool setMediaPlaybackRequiresUserAction(bool required) override;
    ScrollView* scrollView() override { return &scrollView_; }
    void setBackgroundColor(double red, double green, double blue, double alpha) override;

    /// Blurs the page's focused element (WebKitGTK's own input method follows); without waiting.
    void endEditing(bool force) override;
    // WebKitGTK shows no accessory bar above form fields: the base's flag is all there is.

    /// Every page of this web view has the channel of its console (see PageConsole.h).
    bool addScriptMessageChannel(const std::string& name, const std::string& world,
                                 const std::string& script, ScriptMessageHandler handler) override;
    void removeScriptMessageChannel(const std::string& name) override;

    /// True while the page's process has its channel to this web view (for checks).
    bool hasPageChannel() const { return channelFd_ >= 0; }

    /// What WebKit was told, for checks.
    bool allowsInlineMediaPlayback() const;
    bool mediaPlaybackRequiresUserAction() const;
    std::string currentUserAgent() const;

    /// The WebKitWebView widget (GtkWidget*), owned by this object.
    void* widget() const { return view_; }

  private:
    struct Signals;  // the GObject signal handlers
    friend struct Signals;

    explicit GtkWebView(GtkWebEngine& engine);
    void connectSignals();
    void applyProcessUserAgent();
    /// The synchronous evaluation: the text, or absent when the wait gave up (then `lateAnswer`
    /// gets the page's value when it comes).
    std::optional<std::string> evaluateAndWait(const std::string& script, LateAnswer lateAnswer);
    /// The nested wait for the answer `pending` gets (an evaluation's or a page call's).
    std::optional<std::string> waitForAnswer(const std::shared_ptr<GtkPendingEvaluation>& pending,
                                             LateAnswer lateAnswer);
    /// Gives the page's process that asked (WebKitUserMessage* `request`) a new channel.
    void openPageChannel(void* request);
    /// Closes the page channel; its calls still due get the empty text.
    void closePageChannel();
    // The page's process serves its channel before WebKit's own messages, so the two roads keep
    // the order things were sent in only with these: a call takes the channel only while nothing
    // sent by WebKit's road is unanswered, and what is sent by WebKit's road while channel calls
    // are unanswered follows a fence that has the extension make those calls first.
    bool webKitRoadBusy();
    /// Notes `pending` as sent by WebKit's road (a script or a message call), after a fence when
    /// one is due.
    void sendingByWebKitRoad(const std::shared_ptr<GtkPendingEvaluation>& pending);
    /// The page's process ended: answers what waits for it and tells the delegate.
    void webProcessEnded();
    void setScrollEnabled(bool enabled);
    void reportScrolls(bool report);

    /// Runs `event` now, or keeps it back (as a main-queue task after those already kept back)
    /// while an evaluation waits or earlier events are still kept back.
    void deliver(std::function<void(GtkWebView&)> event);
    bool mustKeepBack() const;

    void startLoadTimer(double seconds);
    void cancelLoadTimer();
    void loadTimedOut();

    GtkWebEngine& engine_;
    void* view_ = nullptr;              // WebKitWebView*, owned (one reference)
    void* scrollStyleSheet_ = nullptr;  // WebKitUserStyleSheet* while scrolling is off, owned
    GtkScrollView scrollView_;
    std::unique_ptr<GtkScriptMessageChannels> channels_;  // owned; made with the widget
    std::optional<URLRequest> committedRequest_;
    std::optional<URLRequest> apiRequest_;  // the last request given to loadRequest
    std::deque<std::pair<std::string, NavigationType>> allowedNavigations_;  // URI → type
    unsigned loadTimer_ = 0;                // GLib source id of the load timeout, 0 when none
    std::optional<double> pendingTimeout_;  // timeout of the API load whose start is awaited
    bool timedOut_ = false;                 // the current load was stopped by its timeout
    bool provisional_ = false;              // the main frame has started a load not yet committed
    bool loadFailed_ = false;               // the current load reported a failure already
    bool loading_ = false;                  // the main frame started a load not yet ended
    bool userAgentKept_ = false;            // the process-wide agent was taken for good
    bool stoppedDataLoad_ = false;          // a main-frame data: load by the page is being stopped
    bool lastAllowedWasPageDataURL_ = false;  // the last navigation allowed: a page's data: URL
    unsigned processEndings_ = 0;             // times the web process ended under this view
    bool pageCallsUnanswered_ = false;        // the page's process took no call: scripts instead
    int channelFd_ = -1;                      // this end of the page channel, -1 when none
    unsigned channelSource_ = 0;              // GLib source reading it
    std::unique_ptr<PageChannelReader> channelReader_;
    std::deque<std::shared_ptr<GtkPendingEvaluation>> channelCalls_;  // sent, not yet answered
    // Scripts and message calls sent by WebKit's own road, until answered (see webKitRoadBusy).
    std::deque<std::weak_ptr<GtkPendingEvaluation>> webKitRoad_;
    // Evaluations whose wait gave up and whose late answer is still due.
    std::vector<std::weak_ptr<GtkPendingEvaluation>> lateEvaluations_;
    int keptBack_ = 0;  // events waiting in the main queue
};

}  // namespace Platform
