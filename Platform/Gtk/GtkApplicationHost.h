#pragma once
// The application on GTK 4: runs the GLib main loop (installing the main queue and the WebKitGTK
// engine when none is installed), turns the life of its windows and of the process into
// application events (focus, minimise, the close button; SIGTERM and SIGINT end the
// application through the normal termination path), and opens URLs with the desktop's
// handlers (GIO).
//
// Only the main window, the first one made (again once it is gone), takes part in the
// application's life: its focus and minimised state become application events and its close
// button ends the application. SIGTERM, SIGINT and the close button are served even while a
// script evaluation waits (see terminate). Its presenter is installed as the shared presenter, so
// screens are presented inside it. Every later window belongs to a screen: it is transient for the
// main window, its focus and closing mean nothing to the application, and closing only hides it.
// Main thread only, except terminate().
#include <functional>
#include <memory>

#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ApplicationLifecycle.h"

namespace Platform {

class GlibMainQueue;
class GtkPresenter;
class GtkWindowHost;

class GtkApplicationHost : public Application {
  public:
    struct Options {
        /// Used for the engine installed by run() when none is installed yet.
        GtkWebEngine::Options engine;
    };

    explicit GtkApplicationHost(Options options = {});
    ~GtkApplicationHost() override;
    GtkApplicationHost(const GtkApplicationHost&) = delete;
    GtkApplicationHost& operator=(const GtkApplicationHost&) = delete;

    int run(std::shared_ptr<ApplicationDelegate> delegate) override;
    /// Ends the application through the normal path. Also while a script evaluation waits:
    /// the wait gives up at once (and the document events of the end are evaluated with a short
    /// bound), so a busy or stuck page never delays the end. Any thread.
    void terminate() override;
    /// Calls `announce` (when given) and terminate() after `seconds`, even while a script
    /// evaluation holds the main queue.
    void terminateAfter(double seconds, std::function<void()> announce = nullptr);
    ApplicationState applicationState() const override { return lifecycle_.state(); }
    std::shared_ptr<Window> makeWindow() override;
    /// A window for a screen that really needs its own: transient for the main window, outside
    /// the application's life. Null without a display.
    std::shared_ptr<GtkWindowHost> makeScreenWindow();
    bool openURL(const std::string& url) override;
    bool canOpenURL(const std::string& url) override;

  private:
    /// Hands a fact about the window or process to the lifecycle on a turn of its own.
    void later(std::function<void(ApplicationLifecycle&)> fact);

    Options options_;
    ApplicationLifecycle lifecycle_;
    GlibMainQueue* queue_ = nullptr;             // the loop run() runs
    std::shared_ptr<GlibMainQueue> ownedQueue_;  // when run() had to install one
    std::shared_ptr<bool> alive_;                // weak handle for queued facts and signal sources
    std::weak_ptr<GtkWindowHost> mainWindow_;    // weak: the application delegate owns it
    std::shared_ptr<GtkPresenter> presenter_;    // the main window's, installed while it is ours
    unsigned signalSources_[2] = {0, 0};         // GLib sources of SIGTERM and SIGINT
};

}  // namespace Platform
