#pragma once
// The process's platform services on GTK, made and installed in one place: the GLib main queue,
// the WebKitGTK engine, the application host, WebKit's cookie store and the location provider the
// options name (none: location services disabled), installed in that order
// and torn down in the reverse order, each slot given back what it held before. The runtime
// also owns the lifetime of the URL cache slot: whatever the application installed there during
// the run is removed with the runtime. The program and the engine tests both run on it, so every
// platform service is installed the same way in both.
//
// Main thread only: made, used and destroyed on the thread that runs the main loop, after the
// toolkit has been initialised.
#include <memory>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/LocationManager.h"
#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Net/CookieStore.h"
#include "Platform/UI/Application.h"

namespace Platform {

class GlibMainQueue;
class GtkApplicationHost;

class GtkRuntime {
  public:
    struct Options {
        /// The engine's data and cache folders, script dialogs, developer extras.
        GtkWebEngine::Options engine;
        /// The process's location provider; null leaves location services disabled.
        std::shared_ptr<LocationProvider> locationProvider;
    };

    /// Initialises GTK once; false when there is no display to open.
    static bool initializeToolkit();

    /// Makes and installs the services. The toolkit must be initialised.
    explicit GtkRuntime(Options options = {});
    ~GtkRuntime();
    GtkRuntime(const GtkRuntime&) = delete;
    GtkRuntime& operator=(const GtkRuntime&) = delete;

    GlibMainQueue& queue() const { return *queue_; }
    GtkWebEngine& engine() const { return *engine_; }
    GtkApplicationHost& application() const { return *application_; }
    const std::shared_ptr<GtkWebEngine>& sharedEngine() const { return engine_; }
    const std::shared_ptr<GtkApplicationHost>& sharedApplication() const { return application_; }

  private:
    // Members are destroyed in reverse order, which is the teardown order: each scoped install
    // gives its slot back before the service it installed is released.
    ScopedService<URLCache> urlCacheSlot_;
    std::shared_ptr<GlibMainQueue> queue_;
    ScopedService<MainQueue> queueSlot_;
    std::shared_ptr<GtkWebEngine> engine_;
    ScopedService<WebEngine> engineSlot_;
    ScopedService<CookieStore> cookieStoreSlot_;
    std::shared_ptr<GtkApplicationHost> application_;
    ScopedService<Application> applicationSlot_;
    ScopedService<LocationProvider> locationProviderSlot_;
};

}  // namespace Platform
