#include "Platform/Foundation/Sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace Platform {
namespace {

std::shared_ptr<Sandbox>& installed() {
    static std::shared_ptr<Sandbox> sandbox;
    return sandbox;
}

}  // namespace

Sandbox::Sandbox(const std::string& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        fs::create_directories(fs::path(root) / sub, ec);
    }
    root_ = fs::weakly_canonical(fs::absolute(root, ec), ec).string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

Sandbox& Sandbox::current() {
    auto& s = installed();
    if (!s) {
        std::fputs("quorvel: no sandbox installed\n", stderr);
        std::abort();
    }
    return *s;
}

void Sandbox::setCurrent(std::shared_ptr<Sandbox> sandbox) {
    installed() = std::move(sandbox);
}

bool Sandbox::isInstalled() {
    return installed() != nullptr;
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
