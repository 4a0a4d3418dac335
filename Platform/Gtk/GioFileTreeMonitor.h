#pragma once
// Tells the main thread when something changes under a set of paths: each folder with every
// folder below it (folders made later included: their files are what changed), each file whether
// it exists yet or not. Built
// on GIO's file monitors, whose events arrive on the main loop. Changes of attributes only
// (access or modification times set, permissions) are not reported: reading a file must never
// count as a change of it.
//
// Threads: main thread only; the callback runs on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class GioFileTreeMonitor {
  public:
    /// Called with the path that changed (created, written, removed or moved).
    using Callback = std::function<void(const std::string& path)>;

    /// Watches `folders` recursively and `files` one by one; null (and `error` filled) when a
    /// folder cannot be watched.
    static std::unique_ptr<GioFileTreeMonitor> start(const std::vector<std::string>& folders,
                                                     const std::vector<std::string>& files,
                                                     Callback callback, std::string& error);
    ~GioFileTreeMonitor();
    GioFileTreeMonitor(const GioFileTreeMonitor&) = delete;
    GioFileTreeMonitor& operator=(const GioFileTreeMonitor&) = delete;

    /// One monitored path (defined with the implementation).
    struct Watch;

  private:
    explicit GioFileTreeMonitor(Callback callback);
    bool watchFolder(const std::string& folder, std::string& error);
    bool watchFile(const std::string& file, std::string& error);
    void report(const std::string& path, bool isNewFolder);

    Callback callback_;
    std::map<std::string, std::unique_ptr<Watch>> watches_;  // by watched path, owned
};

}  // namespace Platform
