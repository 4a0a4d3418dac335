#pragma once
// The application bundle: a directory with config.xml, an optional Info.plist and the www
// folder. The program installs the bundle it runs as the main bundle.
#include <memory>
#include <optional>
#include <string>

namespace Platform {

class Bundle {
public:
    explicit Bundle(std::string bundlePath);

    /// The installed main bundle (an empty path until one is installed).
    static Bundle& mainBundle();
    static void setMainBundle(std::shared_ptr<Bundle> bundle);

    /// Absolute path of the bundle directory.
    const std::string& bundlePath() const { return bundlePath_; }

    /// Path of the resource `name` (with extension `type` when not empty) in `directory`
    /// (relative to the bundle; empty for the top level), or absent when there is no such file.
    /// Doubled slashes count as one.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& directory = "") const;

private:
    std::string bundlePath_;
};

}  // namespace Platform
