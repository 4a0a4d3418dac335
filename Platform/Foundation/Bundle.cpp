#include "Platform/Foundation/Bundle.h"

#include <filesystem>

namespace Platform {
namespace {

std::shared_ptr<Bundle>& installed() {
    static std::shared_ptr<Bundle> bundle = std::make_shared<Bundle>("");
    return bundle;
}

std::string collapseSlashes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

}  // namespace

Bundle::Bundle(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {
    while (bundlePath_.size() > 1 && bundlePath_.back() == '/') bundlePath_.pop_back();
}

Bundle& Bundle::mainBundle() { return *installed(); }

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle) {
    installed() = bundle ? std::move(bundle) : std::make_shared<Bundle>("");
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& directory) const {
    if (bundlePath_.empty() || name.empty()) return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    std::string path = bundlePath_ + "/" + (directory.empty() ? file : directory + "/" + file);
    path = collapseSlashes(path);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return path;
}

}  // namespace Platform
