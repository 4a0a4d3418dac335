#pragma once
// The application bundle: a directory with config.xml, an optional Info.plist and the www
// folder. The program installs the bundle it runs as the main bundle.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class Bundle {
  public:
    explicit Bundle(std::string bundlePath);

    /// The slot of the main bundle. Its default is the empty bundle (an empty path, which
    /// answers every question with nothing). Any thread may read it.
    static ServiceSlot<Bundle>& slot();
    /// The installed main bundle, else the empty bundle.
    static Bundle& mainBundle();
    /// Installs `bundle` as the main bundle; null goes back to the empty bundle.
    static void setMainBundle(std::shared_ptr<Bundle> bundle) { slot().install(std::move(bundle)); }

    /// Absolute path of the bundle directory.
    const std::string& bundlePath() const { return bundlePath_; }

    /// Path of the resource `name` (with extension `type` when not empty) in `directory`
    /// (relative to the bundle; empty for the top level), or absent when there is no such file.
    /// Doubled slashes count as one.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& directory = "") const;

    /// The bundle's Info.plist (XML or binary property list) as a dictionary; empty when the file
    /// is missing or is not a dictionary property list. Read when the bundle object is made.
    const QRLValue& infoDictionary() const;
    /// The Info.plist value under `key`, or absent.
    std::optional<QRLValue> objectForInfoDictionaryKey(const std::string& key) const;
    /// "CFBundleIdentifier" when it is text, otherwise the default identifier, if one was set.
    std::optional<std::string> bundleIdentifier() const;
    /// The identifier to answer when Info.plist names none (the program gives config.xml's
    /// widget id). Set before the bundle is installed.
    void setDefaultBundleIdentifier(std::optional<std::string> identifier) {
        defaultIdentifier_ = std::move(identifier);
    }

  private:
    std::string bundlePath_;
    QRLValue info_;
    std::optional<std::string> defaultIdentifier_;
};

}  // namespace Platform
