#pragma once
// Shared by the file fuzz targets: the test that a local path lies below a file system's root.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_file {

inline void check(bool condition, const char* target, const char* what,
                  std::string_view detail = {}) {
    if (condition) return;
    std::fprintf(stderr, "%s: %s: %.*s\n", target, what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

/// Whether `local` is `root` or lies below it, with no "." or ".." component after the root that
/// could lead out of it again. The system reads a path up to its first NUL, and so does this.
inline bool staysBelow(std::string_view local, std::string_view root) {
    local = local.substr(0, local.find('\0'));
    if (local.substr(0, root.size()) != root) return false;
    std::string_view rest = local.substr(root.size());
    if (root != "/" && !rest.empty() && rest[0] != '/') return false;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (component == "." || component == "..") return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return true;
}

}  // namespace fuzz_file
