/*
 * Holds the process-wide slot for the cookie store, with the factory of the in-memory store as its
 * default.
 */
#include "Platform/Net/CookieStore.h"

#include "Platform/Net/MemoryCookieStore.h"

namespace Platform {
namespace {

std::shared_ptr<CookieStore> memoryStore() {
    return std::make_shared<MemoryCookieStore>();
}

}  // namespace

ServiceSlot<CookieStore>& CookieStore::slot() {
    static ServiceSlot<CookieStore> store(memoryStore);
    return store;
}

}  // namespace Platform
