#pragma once
// The application's sandbox: its container root with Documents, Library, Library/Caches and
// tmp. The system writes, removes and moves files only inside it.
#include <memory>
#include <string>

#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class Sandbox {
  public:
    /// Uses `root` (created if missing, with the standard folders) as the container.
    explicit Sandbox(const std::string& root);

    /// The slot of the application's sandbox (no default; any thread may read it).
    static ServiceSlot<Sandbox>& slot();
    /// The installed sandbox, for code that cannot run without one (every file the system
    /// writes must land inside it). With none installed this writes "quorvel: no sandbox
    /// installed" and aborts; code that may run without a sandbox asks isInstalled() first.
    static Sandbox& current();
    static void setCurrent(std::shared_ptr<Sandbox> sandbox) { slot().install(std::move(sandbox)); }
    static bool isInstalled() { return slot().isInstalled(); }

    /// The container root (canonical, without trailing "/").
    const std::string& root() const { return root_; }
    std::string documentsDirectory() const { return root_ + "/Documents"; }
    std::string libraryDirectory() const { return root_ + "/Library"; }
    std::string cachesDirectory() const { return root_ + "/Library/Caches"; }
    /// The platform's temporary directory: the sandbox's tmp/, never the machine's /tmp.
    std::string temporaryDirectory() const { return root_ + "/tmp"; }

    /// True when `path` (made absolute and with symbolic links of its existing part resolved)
    /// lies inside the container.
    bool contains(const std::string& path) const;

  private:
    std::string root_;
};

}  // namespace Platform
