#pragma once
// The shared cache of loaded resources as the application configures it: its memory and disk
// capacities and the folder of its disk part. The web engine keeps the cache itself (WebKit has
// no capacity settings of its own), so this object records what the application asked for and
// where the disk part lives: a relative disk path names a folder in the sandbox's
// Library/Caches.
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class URLCache {
  public:
    URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath);

    /// The slot of the application's cache (no default; any thread may read it).
    static ServiceSlot<URLCache>& slot();
    /// The installed cache, or null.
    static std::shared_ptr<URLCache> sharedURLCache() { return slot().get(); }
    static void setSharedURLCache(std::shared_ptr<URLCache> cache) {
        slot().install(std::move(cache));
    }

    /// The folder a disk path names: itself when absolute, else inside the current sandbox's
    /// Library/Caches (the path as given without a sandbox).
    static std::string diskDirectoryForPath(const std::string& diskPath);

    std::uint64_t memoryCapacity() const { return memoryCapacity_; }
    std::uint64_t diskCapacity() const { return diskCapacity_; }
    /// The disk path as given ("nsurlcache").
    const std::string& diskPath() const { return diskPath_; }
    /// The folder of the disk part.
    std::string diskDirectory() const { return diskDirectoryForPath(diskPath_); }

  private:
    std::uint64_t memoryCapacity_;
    std::uint64_t diskCapacity_;
    std::string diskPath_;
};

}  // namespace Platform
