#pragma once
// The running kernel's names, as uname reports them. Callable from any thread.
#include <optional>
#include <string>

namespace Platform {

struct KernelNames {
    std::string sysname;  // "Linux"
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64", "aarch64"

    /// The running kernel's names; absent when the system does not say.
    static std::optional<KernelNames> current();
};

}  // namespace Platform
