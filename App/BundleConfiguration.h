#pragma once
// What the program itself needs from a bundle's config.xml before an application runs: whether
// the file is well-formed at all (a malformed one is reported as one line instead of stopping
// the application), and the widget's identity for the sandbox name and for packaging.
#include <optional>
#include <string>
#include <variant>

struct BundleConfiguration {
    std::optional<std::string> id;           // <widget id="…">
    std::optional<std::string> version;      // <widget version="…">
    std::optional<std::string> name;         // the text of <name>
    std::optional<std::string> author;       // the text of <author>
    std::optional<std::string> authorEmail;  // <author email="…">
    std::optional<std::string> icon;         // <icon src="…">, relative to the bundle

    /// The configuration of the file at `path`, or one line saying why it cannot be read:
    /// "<path>: config.xml parse error line L col C: <reason>" for a malformed file.
    static std::variant<BundleConfiguration, std::string> read(const std::string& path);
};
