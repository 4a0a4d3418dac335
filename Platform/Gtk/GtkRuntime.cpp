/*
 * Does its work in one initialiser list: a service is made, then installed in its slot, in the
 * order in which the class declares its members. The constructor body has nothing left to do.
 */
#include "Platform/Gtk/GtkRuntime.h"

#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/WebKitCookieStore.h"

namespace Platform {
namespace {

// The application host gets the same engine options as the engine itself.
GtkApplicationHost::Options hostOptions(const GtkWebEngine::Options& engine) {
    GtkApplicationHost::Options options;
    options.engine = engine;
    return options;
}

}  // namespace

bool GtkRuntime::initializeToolkit() {
    return GtkWebEngine::initializeToolkit();
}

GtkRuntime::GtkRuntime(Options options)
    : urlCacheSlot_(URLCache::slot(), URLCache::sharedURLCache()),
      queue_(std::make_shared<GlibMainQueue>()),
      queueSlot_(MainQueue::slot(), queue_),
      engine_(std::make_shared<GtkWebEngine>(options.engine)),
      engineSlot_(WebEngine::slot(), engine_),
      cookieStoreSlot_(CookieStore::slot(), std::make_shared<WebKitCookieStore>()),
      application_(std::make_shared<GtkApplicationHost>(hostOptions(options.engine))),
      applicationSlot_(Application::slot(), application_),
      locationProviderSlot_(LocationProvider::slot(), options.locationProvider) {}

// The body runs before the members are destroyed, so the user agent is cleared while this engine
// is still installed.
GtkRuntime::~GtkRuntime() {
    // The user agent a controller set belongs to this engine's web views, not to the next one.
    WebEngine::setUserAgent(std::nullopt);
}

}  // namespace Platform
