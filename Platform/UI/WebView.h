#pragma once
// The web view as the system sees it. The Gtk backend drives WebKitGTK; the doubles in
// Platform/Testing script the answers or run the bridge script in JavaScriptCore in-process.
//
// Everything here runs on the main thread. Members beyond script evaluation have defaults so
// that a double implements only what its tests use: a load the web view cannot perform is
// logged and dropped, and a page setting it does not have is reported as not applied.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/URLRequest.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/WebViewDelegate.h"

namespace Platform {

class WebView {
  public:
    virtual ~WebView() = default;

    /// Evaluates `script` in the page synchronously (main thread) and gives its value as text:
    /// a string as it is, a number or boolean as JavaScript's String(value), anything else
    /// (undefined, null, an object, a thrown exception) the empty text.
    virtual std::string stringByEvaluatingJavaScriptFromString(const std::string& script) = 0;

    /// The page's value of an evaluation whose wait gave up; main thread.
    using LateAnswer = std::function<void(const std::string& text)>;
    /// Evaluates like stringByEvaluatingJavaScriptFromString, for callers that must not lose
    /// what the page answers (the page empties its command queue into the answer): when the
    /// wait gives up before the page answers, gives absent, and `lateAnswer` receives the
    /// page's value once it comes (the empty text when the page never answers, for example
    /// because its web process ended). The base waits as long as its evaluation takes and
    /// never calls `lateAnswer`.
    virtual std::optional<std::string> evaluateJavaScriptKeepingLateAnswer(
        const std::string& script, LateAnswer lateAnswer) {
        (void)lateAnswer;
        return stringByEvaluatingJavaScriptFromString(script);
    }

    /// Calls the page's function at `functionPath` (property names from the global object,
    /// joined by dots; the call's `this` is the object before the last one) once for each
    /// argument list of `argumentListsJSON` (a JSON array of JSON arrays, written by the caller),
    /// each call on its own, and gives the JSON array of the calls' values: a string as it is,
    /// anything else, a throw and a missing function included, "". When the wait gives up:
    /// absent, and `lateAnswer` as for evaluateJavaScriptKeepingLateAnswer. A path that is not
    /// such names gives "[]" and calls nothing. The base evaluates a script that makes the
    /// calls; a web view may carry them without a script text of their own, which the engine
    /// would have to compile for every call.
    virtual std::optional<std::string> callFunctionKeepingLateAnswer(
        const std::string& functionPath, const std::string& argumentListsJSON,
        LateAnswer lateAnswer);
    /// True when this web view carries callFunctionKeepingLateAnswer without a script (the base:
    /// false, it evaluates one).
    virtual bool carriesFunctionCalls() const { return false; }
    /// True when `path` is property names (letters, digits, "_" and "$", not starting with a
    /// digit) joined by single dots.
    static bool isFunctionPath(std::string_view path);

    // --- Delegate --------------------------------------------------------------------------
    /// Sets the delegate (held weakly; an empty pointer removes it).
    virtual void setDelegate(const std::shared_ptr<WebViewDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    /// Runs `hook` first thing in every evaluation, load, reload, stop and history step of this
    /// web view, so that scripts someone holds back for it (the command delegate gathers its
    /// callback scripts) reach the page before anything else does. One hook; an empty function
    /// removes it.
    void setBeforeUse(std::function<void()> hook) { beforeUse_ = std::move(hook); }

    // --- Loading ---------------------------------------------------------------------------
    /// Loads `request` in the main frame. Its timeout is the time the main resource may take to
    /// arrive; a load that exceeds it is stopped and fails with kURLErrorTimedOut. The base
    /// logs that it cannot load.
    virtual void loadRequest(const URLRequest& request);
    /// Loads `html` as the main document, its relative URLs resolved against `baseURL`
    /// ("about:blank" when absent). The base logs that it cannot load.
    virtual void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
    /// Stops the current load; it fails with kURLErrorCancelled. The base does nothing.
    virtual void stopLoading() {}
    /// Loads the current page again. The base does nothing.
    virtual void reload() {}
    virtual bool canGoBack() const { return false; }
    virtual bool canGoForward() const { return false; }
    virtual void goBack() {}
    virtual void goForward() {}
    /// The request of the page the main frame shows (committed), absent before the first one.
    virtual std::optional<URLRequest> request() const { return std::nullopt; }
    /// True while the main frame loads.
    virtual bool isLoading() const { return false; }

    // --- Page settings ---------------------------------------------------------------------
    // Each setter gives true when this web view has the property and applied it, false when it
    // has no such property (nothing changes then). The base has none of them.
    virtual bool setScalesPageToFit(bool scales) { return unsupported(scales); }
    virtual bool setAllowsInlineMediaPlayback(bool allows) { return unsupported(allows); }
    virtual bool setMediaPlaybackRequiresUserAction(bool required) { return unsupported(required); }
    virtual bool setKeyboardDisplayRequiresUserAction(bool required) {
        return unsupported(required);
    }
    virtual bool setSuppressesIncrementalRendering(bool suppresses) {
        return unsupported(suppresses);
    }
    virtual bool setGapBetweenPages(double gap) { return unsupported(gap); }
    virtual bool setPageLength(double length) { return unsupported(length); }
    /// 0 page, 1 column.
    virtual bool setPaginationBreakingMode(long mode) { return unsupported(mode); }
    /// 0 unpaginated, 1 left to right, 2 top to bottom, 3 bottom to top, 4 right to left.
    virtual bool setPaginationMode(long mode) { return unsupported(mode); }
    /// The web view's scroll view, owned by the web view; absent when it has none (the base).
    virtual ScrollView* scrollView() { return nullptr; }
    /// The colour behind the page (components 0…1). The base does nothing.
    virtual void setBackgroundColor(double red, double green, double blue, double alpha) {
        (void)red, (void)green, (void)blue, (void)alpha;
    }

    // --- Editing ---------------------------------------------------------------------------
    /// Ends editing in the page (the focused field loses its focus, so an on-screen keyboard
    /// goes); with `force` also when the field would rather keep it. The window keeps its own
    /// focus. The base does nothing.
    virtual void endEditing(bool force) { (void)force; }
    /// Whether the bar of previous, next and done buttons above form fields is suppressed. An
    /// engine that never shows such a bar keeps the flag and reports it back.
    bool hackishlyHidesInputAccessoryView() const { return hidesInputAccessoryView_; }
    virtual void setHackishlyHidesInputAccessoryView(bool hides) {
        hidesInputAccessoryView_ = hides;
    }

    // --- Script messages -------------------------------------------------------------------
    // The one way the page talks to the native side outside the command bridge: a named channel
    // to which a script posts values with `window.webkit.messageHandlers.<name>.postMessage(v)`.
    // Messages never mix with commands; each arrives on the main thread as the value JSON makes
    // of what was posted, and, like the delegate's events, is kept back while an evaluation
    // waits.
    using ScriptMessageHandler = std::function<void(const QRLValue& body)>;
    /// Opens the channel `name` in the script world `world` (empty: the page's own world; a
    /// world of its own hides the channel and `script` from the page) and runs `script` there
    /// in the top frame at the start of every document, and once now in the page shown. False
    /// when the web view has no channels (the base) or `name` is taken.
    virtual bool addScriptMessageChannel(const std::string& name, const std::string& world,
                                         const std::string& script, ScriptMessageHandler handler) {
        (void)name, (void)world, (void)script, (void)handler;
        return false;
    }
    /// Closes the channel and removes its script; nothing when it is not open.
    virtual void removeScriptMessageChannel(const std::string& name) { (void)name; }

  protected:
    /// Implementations call this at the start of each operation setBeforeUse names.
    void willUse() {
        if (beforeUse_) beforeUse_();
    }

  private:
    template <class T>
    static bool unsupported(const T&) {
        return false;
    }

    std::weak_ptr<WebViewDelegate> delegate_;
    bool hidesInputAccessoryView_ = false;
    std::function<void()> beforeUse_;
};

}  // namespace Platform
