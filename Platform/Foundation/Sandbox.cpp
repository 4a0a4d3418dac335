#include "Platform/Foundation/Sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace Platform {
Sandbox::Sandbox(const std::string& root) {
    // The container makes itself: it is the root every checked write is measured against, so
    // its own folders are the one thing created before there is a sandbox to check against.
    std::error_code ec;
    fs::create_directories(root, ec);
    for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        fs::create_directories(fs::path(root) / sub, ec);
    }
    root_ = fs::weakly_canonical(fs::absolute(root, ec), ec).string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

ServiceSlot<Sandbox>& Sandbox::slot() {
    static ServiceSlot<Sandbox> sandbox;
    return sandbox;
}

Sandbox& Sandbox::current() {
    // The slot keeps the sandbox alive; installers replace it only between uses.
    Sandbox* const sandbox = slot().get().get();
    if (!sandbox) {
        std::fputs("quorvel: no sandbox installed\n", stderr);
        std::abort();
    }
    return *sandbox;
}

bool Sandbox::contains(const std::string& path) const {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    const std::string p = resolved.string();
    return p == root_ || (p.size() > root_.size() && p.compare(0, root_.size(), root_) == 0 &&
                          p[root_.size()] == '/');
}

}  // namespace Platform
