#include "Platform/Foundation/URLCache.h"

#include <mutex>

#include "Platform/Foundation/Sandbox.h"

namespace Platform {
namespace {

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<URLCache>& installed() {
    static std::shared_ptr<URLCache> cache;
    return cache;
}

}  // namespace

URLCache::URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity),
      diskCapacity_(diskCapacity),
      diskPath_(std::move(diskPath)) {}

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
    std::lock_guard guard(cacheLock());
    return installed();
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
    std::lock_guard guard(cacheLock());
    installed() = std::move(cache);
}

std::string URLCache::diskDirectoryForPath(const std::string& diskPath) {
    if (diskPath.starts_with('/') || !Sandbox::isInstalled()) return diskPath;
    return Sandbox::current().cachesDirectory() + "/" + diskPath;
}

}  // namespace Platform
