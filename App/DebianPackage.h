#pragma once
// `quorvel package`: an application bundle as a Debian package that installs like any other
// desktop program. The package holds the bundle under /usr/share/<package>/, a launcher
// /usr/bin/<package> that runs the bundle with `quorvel run`, a desktop entry named after the
// bundle identifier and, when the bundle has one, its icon in the hicolor theme; it depends on
// the quorvel runtime package. Debian's own dpkg-deb builds the archive.
//
// Names come from config.xml: the package name is the widget id lower-cased, with "_" turned
// into "-" (Debian allows letters, digits, "+", "-" and "."); the version is the widget version;
// the maintainer is <author> with its "email" attribute.
#include <optional>
#include <string>
#include <variant>

#include "App/BundleConfiguration.h"

namespace DebianPackage {

/// The runtime package every application package depends on.
inline constexpr const char* kRuntimePackage = "quorvel";

/// The package name made from a widget id, or absent when the result is not a valid name.
std::optional<std::string> packageNameForIdentifier(const std::string& identifier);
/// True for a Debian version without epoch: a digit first, then letters, digits, ".", "+",
/// "~" and "-" (a "-" only when something follows it).
bool isValidVersion(const std::string& version);

/// What the package is made of, read and checked from the bundle.
struct Description {
    std::string package;     // Debian package name
    std::string version;     // Debian version
    std::string maintainer;  // "Name <email>"
    std::string identifier;  // CFBundleIdentifier (names the desktop entry and the icon)
    std::string name;        // what the desktop shows
    std::optional<std::string> iconPath;  // the bundle's icon file, absolute
};

/// The description of the bundle at `bundlePath` with its read `configuration`, or one line
/// naming the field that is missing or invalid.
std::variant<Description, std::string> describe(const std::string& bundlePath,
                                                const BundleConfiguration& configuration);

/// The control file's text (Installed-Size in KiB).
std::string controlText(const Description& description, unsigned long installedKiB);
/// The desktop entry's text.
std::string desktopEntryText(const Description& description);

struct BuildResult {
    std::optional<std::string> packagePath;  // the finished package
    std::string error;                       // one line, when there is none
};

/// Builds `<outputFolder>/<package>_<version>_all.deb` from the bundle, with the launcher and
/// notes found in `packagingFolder`. Either the finished file is there, or nothing is.
BuildResult build(const std::string& bundlePath, const Description& description,
                  const std::string& outputFolder, const std::string& packagingFolder);

}  // namespace DebianPackage
