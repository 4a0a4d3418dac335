/*
 * Keeps two dictionaries behind one mutex: stored values, read from the file by the constructor,
 * and registered defaults held in memory. The typed getters all go through objectForKey, so they
 * share its order of lookup. A change is made in memory first and then the whole stored dictionary
 * is written by writeLocked under the same lock, so the file sees changes in the order they were
 * made.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <filesystem>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/PropertyListSerialization.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/TextValues.h"

namespace Platform {
namespace {

// Searches arrays and objects to any depth, since a property list has no way to write a null:
// {"a": [1, null]} is refused just as a bare null is.
bool holdsNull(const QRLValue& value) {
    if (value.is_null()) return true;
    if (value.is_array() || value.is_object()) {
        for (const auto& item : value) {
            if (holdsNull(item)) return true;
        }
    }
    return false;
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    // With no file yet, both dictionaries stay empty objects; the error_code form keeps a failed
    // check from throwing.
    if (!std::filesystem::exists(path_, ec)) return;
    auto stored = PropertyListSerialization::propertyListWithContentsOfFile(path_);
    if (stored && stored->is_object()) {
        persistent_ = std::move(*stored);
    } else {
        // Keep the unreadable file aside rather than overwrite what might still be recovered.
        QRLLog(
            "Settings file '%@' is not a property-list dictionary; starting with empty settings.",
            path_);
        files().moveItem(path_, path_ + ".unreadable", CheckedFileManager::MoveMode::Replace);
    }
}

std::string UserDefaults::standardUserDefaultsPath() {
    const Bundle& bundle = Bundle::mainBundle();
    std::string identifier = bundle.bundleIdentifier().value_or("");
    // The identifier becomes a file name, so one holding a slash, such as "a/b", would put the
    // file in a subfolder; the bundle folder's name is used then.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." ||
        identifier == "..") {
        identifier = std::filesystem::path(bundle.bundlePath()).filename().string();
    }
    if (identifier.empty()) identifier = "quorvel";
    return Sandbox::current().libraryDirectory() + "/Preferences/" + identifier + ".plist";
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
    static std::mutex lock;
    static std::shared_ptr<UserDefaults> standard;
    const std::string path = standardUserDefaultsPath();
    std::lock_guard guard(lock);
    // Callers still holding the previous store keep it alive, with its own path and contents.
    if (!standard || standard->path() != path) standard = std::make_shared<UserDefaults>(path);
    return standard;
}

std::optional<QRLValue> UserDefaults::objectForKey(const std::string& key) const {
    // The value is copied out under the lock, so a later change by another thread does not reach
    // the caller's copy.
    std::lock_guard lock(mutex_);
    if (auto it = persistent_.find(key); it != persistent_.end()) return *it;
    if (auto it = registration_.find(key); it != registration_.end()) return *it;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return QRLDescription(*value);
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    return objectBoolValue(objectForKey(key));
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    return objectIntegerValue(objectForKey(key));
}

double UserDefaults::doubleForKey(const std::string& key) const {
    return objectDoubleValue(objectForKey(key));
}

bool UserDefaults::setObject(const QRLValue& value, const std::string& key) {
    // Checked before anything is touched: a refused value leaves both memory and file as they
    // were.
    if (holdsNull(value) || value.is_discarded()) {
        QRLLog(
            "Attempt to store a value that is not a property list in the settings under key '%@'.",
            key);
        return false;
    }
    std::lock_guard lock(mutex_);
    persistent_[key] = value;
    return writeLocked();
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    // A key that is not stored counts as success and causes no write, even when a registered
    // default exists for it.
    if (persistent_.erase(key) == 0) return true;
    return writeLocked();
}

void UserDefaults::registerDefaults(const QRLValue& dictionary) {
    if (!dictionary.is_object()) return;
    std::lock_guard lock(mutex_);
    // Merged key by key: a later registration replaces equal keys and leaves the others in place.
    for (const auto& [key, value] : dictionary.items()) registration_[key] = value;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return writeLocked();
}

CheckedFileManager UserDefaults::files() const {
    return CheckedFileManager({std::filesystem::path(path_).parent_path().string()});
}

// The mutex is not recursive, so nothing in here may call a public method that locks it.
bool UserDefaults::writeLocked() {
    const auto folder = std::filesystem::path(path_).parent_path();
    const auto files = this->files();
    if (!FileManager::fileExistsAtPath(folder.string())) {
        // A store owns the folders on the way to its file: they are made below the nearest
        // folder that exists (inside the sandbox, the sandbox's rules decide as for any write).
        auto existing = folder;
        // Climbs until a folder exists or the root, which is its own parent, is reached: for
        // /a/b/c with only /a present, the manager is limited to /a and creates b and c.
        while (existing.has_parent_path() && existing != existing.parent_path() &&
               !FileManager::fileExistsAtPath(existing.string()))
            existing = existing.parent_path();
        CheckedFileManager({existing.string()}).createDirectory(folder.string(), true);
    }
    if (PropertyListSerialization::writePropertyListToFile(persistent_, path_, files)) return true;
    QRLLog("Failed to write the settings file '%@'.", path_);
    return false;
}

QRLValue UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    QRLValue merged = registration_;
    // Stored values are laid over the defaults second, so they win as they do in objectForKey.
    for (const auto& [key, value] : persistent_.items()) merged[key] = value;
    return merged;
}

}  // namespace Platform
