/*
 * Holds the process-wide slot for the configured cache and resolves its disk path on each call, so
 * a relative path follows whichever sandbox is installed at that moment.
 */
#include "Platform/Foundation/URLCache.h"

#include "Platform/Foundation/Sandbox.h"

namespace Platform {
URLCache::URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity),
      diskCapacity_(diskCapacity),
      diskPath_(std::move(diskPath)) {}

ServiceSlot<URLCache>& URLCache::slot() {
    static ServiceSlot<URLCache> cache;
    return cache;
}

std::string URLCache::diskDirectoryForPath(const std::string& diskPath) {
    // An absolute path is returned without consulting the sandbox.
    if (diskPath.starts_with('/') || !Sandbox::isInstalled()) return diskPath;
    return Sandbox::current().cachesDirectory() + "/" + diskPath;
}

}  // namespace Platform
