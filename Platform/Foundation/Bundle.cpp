/*
 * Looks up resource files and Info.plist values under one bundle directory. The constructor
 * normalises the path and loads the property list into info_, which the key and identifier lookups
 * then read; resource lookups go to the file system each time. An empty path makes a bundle that
 * finds no resources and has an empty dictionary, and the shared slot uses such a bundle as its
 * default.
 */
#include "Platform/Foundation/Bundle.h"

#include <filesystem>

#include "Platform/Foundation/PropertyListSerialization.h"

namespace Platform {
namespace {

std::shared_ptr<Bundle> emptyBundle() {
    return std::make_shared<Bundle>("");
}

// Reduces each run of slashes to one: "a//b///c" becomes "a/b/c".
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
    info_ = QRLValue::object();
    if (bundlePath_.empty()) return;
    auto plist =
        PropertyListSerialization::propertyListWithContentsOfFile(bundlePath_ + "/Info.plist");
    // A missing or unreadable list, or one whose root is not a dictionary, leaves the empty object
    // in place.
    if (plist && plist->is_object()) info_ = std::move(*plist);
}

ServiceSlot<Bundle>& Bundle::slot() {
    static ServiceSlot<Bundle> bundle(emptyBundle);
    return bundle;
}

// The slot keeps the bundle (or the default, which it never drops) alive while installed.
Bundle& Bundle::mainBundle() {
    return *slot().get();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type,
                                                   const std::string& directory) const {
    if (bundlePath_.empty() || name.empty()) return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    // For bundle "/app", directory "img/", name "icon" and type "png" this gives
    // "/app/img//icon.png", which collapses to "/app/img/icon.png".
    std::string path = bundlePath_ + "/" + (directory.empty() ? file : directory + "/" + file);
    path = collapseSlashes(path);
    std::error_code ec;
    // With the error_code overload a failed check, such as denied access, counts as not found
    // instead of throwing.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return path;
}

const QRLValue& Bundle::infoDictionary() const {
    return info_;
}

std::optional<QRLValue> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    const auto& info = infoDictionary();
    const auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    auto value = objectForInfoDictionaryKey("CFBundleIdentifier");
    // A value of another type is treated like a missing one, so get is only reached for a string.
    if (!value || !value->is_string()) return defaultIdentifier_;
    return value->get<std::string>();
}

}  // namespace Platform
