#pragma once
// The application on GTK 4: runs the GLib main loop (installing the main queue and the WebKitGTK
// engine when none is installed), turns the life of its windows and of the process into
// application events (focus, minimise, the close button; SIGTERM and SIGINT end the
// application through the normal termination path), and opens URLs with the desktop's
// handlers (GIO).
#include <memory>

#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ApplicationLifecycle.h"

namespace Platform {

class GlibMainQueue;

class GtkApplicationHost : public Application {
public:
    struct Options {
        /// Used for the engine installed by run() when none is installed yet.
        GtkWebEngine::Options engine;
    };

    explicit GtkApplicationHost(Options options = {});
    ~GtkApplicationHost() override;

    int run(std::shared_ptr<ApplicationDelegate> delegate) override;
    void terminate() override;
    ApplicationState applicationState() const override { return lifecycle_.state(); }
    std::shared_ptr<Window> makeWindow() override;
    bool openURL(const std::string& url) override;
    bool canOpenURL(const std::string& url) override;

private:
    /// Hands a fact about the window or process to the lifecycle on a turn of its own.
    void later(std::function<void(ApplicationLifecycle&)> fact);

    Options options_;
    ApplicationLifecycle lifecycle_;
    GlibMainQueue* queue_ = nullptr;         // the loop run() runs
    std::shared_ptr<GlibMainQueue> ownedQueue_;  // when run() had to install one
    std::shared_ptr<bool> alive_;           // weak handle for queued facts and signal sources
    unsigned signalSources_[2] = {0, 0};    // GLib sources of SIGTERM and SIGINT
};

}  // namespace Platform
