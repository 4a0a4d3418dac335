#include "Platform/Net/CookieStore.h"

#include <mutex>

#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Net/MemoryCookieStore.h"
#include "Platform/Net/WebKitCookieStore.h"

namespace Platform {
namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<CookieStore> store;
    std::shared_ptr<CookieStore> webKit;
    std::shared_ptr<CookieStore> memory;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

std::shared_ptr<CookieStore> CookieStore::shared() {
    Installed& state = installed();
    std::lock_guard lock(state.mutex);
    if (state.store) return state.store;
    if (GtkWebEngine::installed()) {
        if (!state.webKit) state.webKit = std::make_shared<WebKitCookieStore>();
        return state.webKit;
    }
    if (!state.memory) state.memory = std::make_shared<MemoryCookieStore>();
    return state.memory;
}

void CookieStore::install(std::shared_ptr<CookieStore> store) {
    Installed& state = installed();
    std::lock_guard lock(state.mutex);
    state.store = std::move(store);
}

}  // namespace Platform
