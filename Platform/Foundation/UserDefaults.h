#pragma once
// The application's persistent settings store: a dictionary kept in a property-list file, with
// registration-level defaults that live only in memory and answer where the file has no value.
// Every change is written to the file at once (atomically), so nothing set is lost when the
// process ends; `synchronize` writes the current contents again. Safe to use from any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class CheckedFileManager;

class UserDefaults {
  public:
    /// A store kept in the property-list file at `path` (read now when it exists).
    explicit UserDefaults(std::string path);

    /// The application's store: "Library/Preferences/<CFBundleIdentifier>.plist" in the current
    /// sandbox (the bundle folder's name stands in for a missing identifier). Made anew when the
    /// sandbox or the main bundle changed since the last call.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    /// The file the standard store uses now.
    static std::string standardUserDefaultsPath();

    const std::string& path() const { return path_; }

    /// The stored value, else the registered default, else absent.
    std::optional<QRLValue> objectForKey(const std::string& key) const;
    /// The value when it is text, a number's decimal text for a number, otherwise absent.
    std::optional<std::string> stringForKey(const std::string& key) const;
    /// A number's or boolean's value, text read by the platform's text rules, else false / 0.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;

    /// Stores a property-list value (no null anywhere in it) and writes the file; false when the
    /// value cannot be stored or the file cannot be written (the value stays set in memory then).
    bool setObject(const QRLValue& value, const std::string& key);
    /// Removes the stored value (the registered default shows again) and writes the file.
    bool removeObjectForKey(const std::string& key);

    /// Adds defaults that answer where the store has no value; they are never written.
    void registerDefaults(const QRLValue& dictionary);

    /// Writes the stored values to the file now, atomically; false when that failed.
    bool synchronize();

    /// The stored values merged over the registered defaults.
    QRLValue dictionaryRepresentation() const;

  private:
    bool writeLocked();  // mutex_ held
    /// Where the store may write: the sandbox, and the folder of its own file, which the store
    /// owns wherever it was put.
    CheckedFileManager files() const;

    std::string path_;
    mutable std::mutex mutex_;
    QRLValue persistent_ = QRLValue::object();
    QRLValue registration_ = QRLValue::object();
};

}  // namespace Platform
