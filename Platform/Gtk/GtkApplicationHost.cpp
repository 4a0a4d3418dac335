/*
 * Runs the application on the GLib main loop and feeds window and process events into lifecycle_.
 * Signals, the main window's close button and the timer of terminateAfter() lead to terminate(),
 * while focus and minimise changes go through later(), which gives each its own main-queue turn.
 * run() sets up the toolkit, the queue and the engine before the delegate launches. Callbacks that
 * may outlive the host hold a weak copy of alive_ and do nothing once it has expired.
 */
#include "Platform/Gtk/GtkApplicationHost.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cmath>
#include <csignal>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkAccessibilityPoster.h"
#include "Platform/Gtk/GtkPresenter.h"
#include "Platform/Gtk/GtkWindowHost.h"

namespace Platform {

GtkApplicationHost::GtkApplicationHost(Options options)
    : options_(std::move(options)),
      lifecycle_([this](ApplicationEvent event) { post(event); }),
      alive_(std::make_shared<bool>(true)) {}

// A presenter is uninstalled only while it is still the shared one, so another installed since
// then stays.
GtkApplicationHost::~GtkApplicationHost() {
    for (auto& source : signalSources_)
        if (source) g_source_remove(source);
    if (presenter_ && Presenter::shared() == presenter_) Presenter::install(nullptr);
}

void GtkApplicationHost::later(std::function<void(ApplicationLifecycle&)> fact) {
    if (!MainQueue::isInstalled()) return;  // not running: nothing to tell
    // Through the main queue: never in the middle of a synchronous evaluation.
    std::weak_ptr<bool> alive = alive_;
    MainQueue::shared().async([this, alive, fact = std::move(fact)] {
        if (alive.lock()) fact(lifecycle_);
    });
}

int GtkApplicationHost::run(std::shared_ptr<ApplicationDelegate> delegate) {
    assertMainThread("GtkApplicationHost::run");
    if (!GtkWebEngine::initializeToolkit()) {
        QRLLog("quorvel: cannot open a display");
        return 1;
    }
    // A queue already installed is used without owning it; otherwise ownedQueue_ keeps the new one
    // alive. queue_ points to whichever of the two this loop runs.
    queue_ = GlibMainQueue::installed();
    if (!queue_) {
        ownedQueue_ = std::make_shared<GlibMainQueue>();
        MainQueue::install(ownedQueue_);
        queue_ = ownedQueue_.get();
    }
    if (!WebEngine::shared()) WebEngine::install(std::make_shared<GtkWebEngine>(options_.engine));

    // GLib calls this from the main loop, not in signal context, so ordinary code may run here.
    // G_SOURCE_CONTINUE keeps the source for a second signal.
    const auto onSignal = [](gpointer data) -> gboolean {
        static_cast<GtkApplicationHost*>(data)->terminate();
        return G_SOURCE_CONTINUE;
    };
    signalSources_[0] = g_unix_signal_add(SIGTERM, onSignal, this);
    signalSources_[1] = g_unix_signal_add(SIGINT, onSignal, this);

    setDelegate(std::move(delegate));
    if (this->delegate()) this->delegate()->applicationDidFinishLaunching(*this);
    later([](ApplicationLifecycle& lifecycle) { lifecycle.launched(); });
    queue_->run();

    for (auto& source : signalSources_) {
        if (source) g_source_remove(source);
        // Zeroed so that the destructor does not remove the same source again.
        source = 0;
    }
    return 0;
}

void GtkApplicationHost::terminate() {
    // Told at once, not through the queue: a nested evaluation that holds the queue gives up,
    // and the termination below runs right after it.
    if (auto* queue = queue_ ? queue_ : GlibMainQueue::installed()) queue->beginEnding();
    later([this](ApplicationLifecycle& lifecycle) {
        // Each request queues this, so two SIGTERMs queue it twice; one that runs after the
        // termination returns here.
        if (lifecycle.isTerminated()) return;
        lifecycle.terminate();
        // queue_ is null until run() has set it; before that there is no loop to quit.
        if (queue_) queue_->quit();
    });
}

// Rounds up to whole milliseconds, so the timer is never early: 0.0004 s becomes 1 ms, 1.5 s
// becomes 1500 ms. The GLib source owns the Due and deletes it through the destroy callback,
// whichever way the timer function returns.
void GtkApplicationHost::terminateAfter(double seconds, std::function<void()> announce) {
    assertMainThread("GtkApplicationHost::terminateAfter");
    struct Due {
        GtkApplicationHost* host;
        std::weak_ptr<bool> alive;
        std::function<void()> announce;
    };
    // A timer of the main context, not a task of the main queue, so that it fires while an
    // evaluation holds the queue.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::ceil(seconds * 1000.0)),
        [](gpointer data) -> gboolean {
            auto* due = static_cast<Due*>(data);
            if (!due->alive.lock()) return G_SOURCE_REMOVE;
            if (due->announce) due->announce();
            due->host->terminate();
            return G_SOURCE_REMOVE;
        },
        new Due{this, alive_, std::move(announce)},
        [](gpointer data) { delete static_cast<Due*>(data); });
}

// mainWindow_ does not keep the window alive; once it has expired, the next call makes a main
// window again. Null without a display.
std::shared_ptr<Window> GtkApplicationHost::makeWindow() {
    assertMainThread("GtkApplicationHost::makeWindow");
    if (!GtkWebEngine::initializeToolkit()) return nullptr;
    if (!mainWindow_.expired()) return makeScreenWindow();
    // A window may outlive the application object; then its events reach nobody.
    const std::weak_ptr<bool> alive = alive_;
    GtkWindowHost::Events events;
    events.focusChanged = [this, alive](bool focused) {
        if (alive.lock())
            later([focused](ApplicationLifecycle& lifecycle) { lifecycle.focusChanged(focused); });
    };
    events.minimizedChanged = [this, alive](bool minimized) {
        if (alive.lock())
            later([minimized](ApplicationLifecycle& lifecycle) {
                lifecycle.minimizedChanged(minimized);
            });
    };
    events.closeRequested = [this, alive] {
        if (alive.lock()) terminate();
    };
    auto window = std::make_shared<GtkWindowHost>(std::move(events));
    mainWindow_ = window;
    // The presenter of an earlier main window may still be the shared one; it is taken out before
    // presenter_ lets go of it.
    if (presenter_ && Presenter::shared() == presenter_) Presenter::install(nullptr);
    presenter_ = GtkPresenter::make(window);
    Presenter::install(presenter_);
    AccessibilityPoster::slot().install(std::make_shared<GtkAccessibilityPoster>());
    return window;
}

// The parent passed on is null when there is no main window.
std::shared_ptr<GtkWindowHost> GtkApplicationHost::makeScreenWindow() {
    assertMainThread("GtkApplicationHost::makeScreenWindow");
    if (!GtkWebEngine::initializeToolkit()) return nullptr;
    // No events: neither its focus nor its close button concern the application.
    return std::make_shared<GtkWindowHost>(GtkWindowHost::Events{}, mainWindow_.lock().get());
}

bool GtkApplicationHost::openURL(const std::string& url) {
    assertMainThread("GtkApplicationHost::openURL");
    GError* error = nullptr;
    // Success means that a handler was launched, not that it could show the URL.
    const bool launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (!launched) {
        QRLLog("Could not open %@ outside the application: %@", url,
               error ? error->message : "no handler");
        if (error) g_error_free(error);
    }
    return launched;
}

bool GtkApplicationHost::canOpenURL(const std::string& url) {
    assertMainThread("GtkApplicationHost::canOpenURL");
    char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return false;
    GAppInfo* handler = nullptr;
    // The handler of a file depends on its content type, so the file itself is asked, and a
    // missing file gives none. For other URLs the scheme alone decides. The comparison ignores
    // case, so "FILE" takes this branch too.
    if (g_ascii_strcasecmp(scheme, "file") == 0) {
        GFile* file = g_file_new_for_uri(url.c_str());
        handler = g_file_query_default_handler(file, nullptr, nullptr);
        g_object_unref(file);
    } else {
        handler = g_app_info_get_default_for_uri_scheme(scheme);
    }
    g_free(scheme);
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

}  // namespace Platform
