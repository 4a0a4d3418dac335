/*
 * Turns a web bundle into a .deb package in two stages. describe() checks config.xml and the
 * bundle's settings and returns either a Description or the first reason packaging is impossible.
 * build() lays out the installed tree in a temporary folder, runs gzip and dpkg-deb on it, and
 * moves the finished archive to the output folder. describe() must come first: build() does not
 * repeat its checks, yet uses the package name, version and identifier in paths and generated
 * text. The temporary folder is cleaned up when build() returns, whether or not it succeeded.
 */
#include "App/DebianPackage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <vector>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/ChildProcess.h"

namespace fs = std::filesystem;

namespace DebianPackage {
namespace {

bool isLowerAlnum(char c) {
    // Plain range tests keep the locale and capital letters out of the answer, unlike
    // std::isalnum.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool hasControlCharacter(const std::string& text) {
    // The bytes are read as unsigned because, where char is signed, UTF-8 bytes above 0x7f would
    // be negative and count as control characters.
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    // An empty file still gives an empty string rather than nullopt: the insertion then marks only
    // `buffer` as failed, and str() works regardless.
    buffer << in.rdbuf();
    return buffer.str();
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains the placeholder itself
    // cannot make this loop forever.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

/// The width and height of a PNG file, from its header.
std::optional<std::pair<unsigned, unsigned>> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // These 24 bytes are the 8-byte signature, the first chunk's length and type, then the width
    // at offset 16 and the height at 20. A shorter file fails the read.
    std::array<unsigned char, 24> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(std::begin(kSignature), std::end(kSignature), header.begin()))
        return std::nullopt;
    const auto word = [&](std::size_t at) {
        // PNG numbers are big-endian, so the bytes 00 00 01 00 give 256. Widening each byte to
        // unsigned first keeps the shift by 24 out of an int's sign bit.
        return (unsigned{header[at]} << 24) | (unsigned{header[at + 1]} << 16) |
               (unsigned{header[at + 2]} << 8) | unsigned{header[at + 3]};
    };
    return std::make_pair(word(16), word(20));
}

/// Where the theme keeps an icon of this file: "scalable" for SVG, "<n>x<n>" for a square PNG;
/// otherwise the error.
struct IconFolder {
    std::string folder;
    std::string error;
};

IconFolder iconThemeFolder(const fs::path& icon) {
    // The extension is compared with its case, so "icon.PNG" is refused.
    const std::string extension = icon.extension().string();
    if (extension == ".svg") return {"scalable", {}};
    const std::string named = "the icon '" + icon.string() + "'";
    if (extension != ".png") return {{}, named + " is neither a PNG nor an SVG file"};
    const auto size = pngSize(icon);
    if (!size) return {{}, named + " is not a readable PNG file"};
    // Once the sides are known to be equal, testing the width for zero covers the height as well.
    if (size->first != size->second || size->first == 0) return {{}, named + " is not square"};
    return {std::to_string(size->first) + "x" + std::to_string(size->first), {}};
}

/// The first line of a tool's output, for a one-line error.
std::string firstLine(const std::string& text) {
    // With no line break, `end` is npos and substr() returns the whole text.
    const auto end = text.find('\n');
    return text.substr(0, end);
}

/// A temporary folder removed with everything in it when this goes.
class StagingFolder {
  public:
    StagingFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "quorvel-package-XXXXXX").string();
        // mkdtemp() writes the unique name over the X's in the string's own buffer. On failure
        // path_ stays empty, which both the destructor and build() read as "no folder".
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~StagingFolder() {
        if (path_.empty()) return;
        // The folder itself goes too, so the one allowed place is the folder it was made in.
        Platform::CheckedFileManager::withRootsOnly({fs::path(path_).parent_path().string()})
            .removeItem(path_);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // used it.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

/// The folder nearest to `folder` (itself or an ancestor) that exists.
fs::path nearestExistingFolder(fs::path folder) {
    std::error_code ec;
    // The root is its own parent, which ends the climb there. For /home/me/out/debs with only
    // /home/me in existence, the result is /home/me.
    while (folder.has_parent_path() && folder != folder.parent_path() && !fs::exists(folder, ec))
        folder = folder.parent_path();
    return folder;
}

std::string currentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return std::to_string(utc.tm_year + 1900);
}

std::string rfc2822Now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    // The fixed "+0000" is correct because gmtime_r() broke the time down as UTC.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

}  // namespace

std::optional<std::string> packageNameForIdentifier(const std::string& identifier) {
    std::string name;
    // com.Example.My_App becomes com.example.my-app. The checks run on the converted text, so
    // "_app" is refused for beginning with '-'.
    for (const unsigned char c : identifier) {
        if (c == '_')
            name += '-';
        else
            name += static_cast<char>(std::tolower(c));
    }
    if (name.size() < 2 || !isLowerAlnum(name[0])) return std::nullopt;
    for (const char c : name)
        if (!isLowerAlnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    return name;
}

bool isValidVersion(const std::string& version) {
    if (version.empty() || !std::isdigit(static_cast<unsigned char>(version[0]))) return false;
    // "1.0~beta2-1" passes, while "v1.0" and "1.0-" do not. An underscore is refused too, which
    // keeps the parts of the archive's file name distinct.
    for (const unsigned char c : version)
        if (!std::isalnum(c) && c != '.' && c != '+' && c != '~' && c != '-') return false;
    return version.back() != '-';
}

std::variant<Description, std::string> describe(const std::string& bundlePath,
                                                const BundleConfiguration& configuration) {
    // Every failed check returns at once, so the caller learns of one problem at a time and never
    // receives a partly filled Description.
    Description d;
    if (!configuration.id) return std::string("config.xml has no widget id (the package name)");
    const auto package = packageNameForIdentifier(*configuration.id);
    if (!package)
        return "config.xml's widget id '" + *configuration.id +
               "' is not a Debian package name once lower-cased with '_' as '-' (letters, digits, "
               "'+', '-' and '.', beginning with a letter or digit, at least two)";
    d.package = *package;
    if (!configuration.version)
        return std::string("config.xml has no widget version (the package version)");
    if (!isValidVersion(*configuration.version))
        return "config.xml's widget version '" + *configuration.version +
               "' is not a Debian version (a digit first, then letters, digits, '.', '+', '~' "
               "and '-')";
    d.version = *configuration.version;
    // The name goes into "Name <email>" on a single line of the control file, where an angle
    // bracket or a line break would change how the field is read.
    if (!configuration.author || hasControlCharacter(*configuration.author) ||
        configuration.author->find_first_of("<>") != std::string::npos)
        return std::string("config.xml has no <author> name (the package maintainer)");
    // An absent address becomes an empty text, which the next test refuses for having no '@'.
    const std::string email = configuration.authorEmail.value_or("");
    if (email.find('@') == std::string::npos || email.find_first_of("<> \t") != std::string::npos ||
        hasControlCharacter(email))
        return std::string(
            "config.xml's <author> has no email=\"…\" address (the package maintainer)");
    d.maintainer = *configuration.author + " <" + email + ">";

    const Platform::Bundle bundle(bundlePath);
    // An empty or non-text value counts as absent, so the fallbacks for the name and the icon move
    // on to their next source.
    const auto textValue = [&](const char* key) -> std::optional<std::string> {
        const auto value = bundle.objectForInfoDictionaryKey(key);
        if (!value || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
        return value->get<std::string>();
    };
    // Unlike the package name, the identifier keeps its capitals and underscores. It names the
    // desktop entry and the installed icon, not the package.
    d.identifier = bundle.bundleIdentifier().value_or(*configuration.id);
    // The identifier names the desktop entry: the desktop's rules for an entry's name.
    const bool identifierOk =
        !d.identifier.empty() && std::all_of(d.identifier.begin(), d.identifier.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        });
    if (!identifierOk)
        return "the bundle identifier '" + d.identifier +
               "' cannot name a desktop entry (use letters, digits, '.', '-' and '_')";
    d.name = textValue("CFBundleDisplayName")
                 .value_or(textValue("CFBundleName").value_or(configuration.name.value_or("")));
    if (d.name.empty()) d.name = d.package;
    // The name is written on single lines of the desktop entry and the control file, and a line
    // break in it would start a new line there. Bytes of UTF-8 text are left alone.
    for (char& c : d.name)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';

    // config.xml's icon wins over the property list's. Having none is allowed: iconPath then stays
    // unset, and build() installs no icon.
    const auto icon = configuration.icon ? configuration.icon : textValue("CFBundleIconFile");
    if (icon) {
        const fs::path file = fs::path(bundlePath) / *icon;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            return "the icon '" + *icon + "' is not a file in the bundle";
        // Only the error matters at this point; build() works out the folder again from iconPath.
        const auto folder = iconThemeFolder(file);
        if (!folder.error.empty()) return folder.error;
        d.iconPath = file.string();
    }
    return d;
}

std::string controlText(const Description& d, unsigned long installedKiB) {
    // The control format continues a field on lines that begin with a space, so the spaces before
    // the second name and before "runtime" are part of the syntax.
    return "Package: " + d.package + "\nVersion: " + d.version +
           "\nArchitecture: all\nMaintainer: " + d.maintainer +
           "\nInstalled-Size: " + std::to_string(installedKiB) + "\nDepends: " + kRuntimePackage +
           "\nSection: misc\nPriority: optional\nDescription: " + d.name + "\n " + d.name +
           " is a desktop application made of web content, run by the quorvel\n"
           " runtime.\n";
}

std::string desktopEntryText(const Description& d) {
    // Exec gives the bare command name, which matches the launcher that build() puts in usr/bin.
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + d.name +
                        "\nExec=" + d.package + "\nTerminal=false\nCategories=Utility;\n";
    // The value is an icon name to look up in the theme, without folder or extension; build()
    // installs the file under the same identifier.
    if (d.iconPath) entry += "Icon=" + d.identifier + "\n";
    return entry;
}

BuildResult build(const std::string& bundlePath, const Description& d,
                  const std::string& outputFolder, const std::string& packagingFolder) {
    BuildResult result;
    std::error_code ec;
    const auto fail = [&](const std::string& error) {
        result.error = error;
        return result;
    };
    // The output folder and the package are the one place outside the staging folder that is
    // written: below the nearest folder that exists on the way to it.
    const fs::path output = fs::absolute(outputFolder, ec).lexically_normal();
    const auto outputFiles =
        Platform::CheckedFileManager::withRootsOnly({nearestExistingFolder(output).string()});
    std::optional<Platform::PlatformError> outputError;
    const auto unwritable = [&](const std::string& reason) {
        return fail("cannot write the output folder '" + outputFolder + "': " + reason);
    };
    // `ec` still holds the outcome of fs::absolute() here. The fs::exists() call below overwrites
    // it, so this test must come first.
    if (ec) return unwritable(ec.message());
    if (fs::exists(output, ec) && !fs::is_directory(output, ec))
        return unwritable(std::strerror(ENOTDIR));
    if (!outputFiles.createDirectory(output.string(), true, &outputError))
        return unwritable(outputError ? outputError->localizedDescription() : "cannot be made");
    // A folder that exists may still refuse new files. Asking now avoids building the whole tree
    // only to fail at the last step.
    if (const auto reason = Platform::folderWriteError(output.string()); !reason.empty())
        return unwritable(reason);
    // All three templates are read before anything is staged, so an incomplete packaging folder
    // fails early.
    const auto launcher = readText(fs::path(packagingFolder) / "launcher");
    const auto copyright = readText(fs::path(packagingFolder) / "copyright");
    const auto manual = readText(fs::path(packagingFolder) / "launcher.1");
    if (!launcher || !copyright || !manual)
        return fail("the packaging templates are missing from '" + packagingFolder + "'");

    StagingFolder staging;
    if (staging.path().empty()) return fail("cannot make a temporary folder to build in");
    const fs::path root = staging.path();
    const auto files = Platform::CheckedFileManager::withRootsOnly({staging.path()});
    std::optional<Platform::PlatformError> error;
    // Called after a write has failed: it builds the error result and adds the file manager's
    // reason when `error` holds one.
    const auto written = [&](const std::string& what) {
        return fail("cannot write " + what + (error ? ": " + error->localizedDescription() : ""));
    };
    const auto writeText = [&](const fs::path& file, const std::string& text) {
        return files.createDirectory(file.parent_path().string(), true, &error) &&
               files.writeDataAtomically(
                   file.string(),
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                   &error);
    };

    // The bundle, with every link resolved (a bundle may link its bridge script from elsewhere)
    // and without hidden files (version control, editors) or the output folder.
    const fs::path share = root / "usr" / "share" / d.package;
    if (!files.createDirectory(share.string(), true, &error)) return written(share.string());
    // Iterator errors are put in `ec` instead of being thrown; one ends the loop and is reported
    // just after it. A folder is visited before its contents, so a file's target folder has
    // already been made when the file is copied.
    for (fs::recursive_directory_iterator
             it(bundlePath, fs::directory_options::follow_directory_symlink, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(bundlePath);
        // An output folder inside the bundle holds earlier packages, not the application.
        std::error_code same;
        if (relative.filename().string().starts_with('.') ||
            fs::equivalent(it->path(), output, same)) {
            // Skipping a folder's own entry would not keep its contents out; the iterator must
            // also be told not to enter it.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        // The bundle's www/js/a.js goes to usr/share/<package>/www/js/a.js.
        const fs::path target = share / relative;
        if (it->is_directory(ec)) {
            if (!files.createDirectory(target.string(), true, &error))
                return written(target.string());
        } else if (it->is_regular_file(ec)) {
            // Copying from the resolved path puts the file's contents in the package where the
            // bundle has a link. Entries that are neither folders nor regular files are passed
            // over.
            const fs::path source = fs::canonical(it->path(), ec);
            if (ec || !files.copyItem(source.string(), target.string(), &error))
                return written(target.string());
        }
    }
    if (ec) return fail("cannot read the bundle '" + bundlePath + "': " + ec.message());

    // The template carries no "#!" line of its own, so that the installed template is no script.
    std::string launcherText = "#!/bin/sh\n" + *launcher;
    // The package name goes in first because it cannot contain braces. A display name that happens
    // to contain "{{PACKAGE}}" is therefore inserted as it is.
    replaceAll(launcherText, "{{PACKAGE}}", d.package);
    replaceAll(launcherText, "{{NAME}}", d.name);
    const fs::path program = root / "usr" / "bin" / d.package;
    if (!writeText(program, launcherText)) return written(program.string());

    // The launcher's manual page; the name is text to the formatter, never a request.
    std::string manualText = *manual;
    std::string roffName;
    // A backslash starts an escape in roff, and "\e" prints one. A leading dot or quote would make
    // the line a request, so the zero-width "\&" goes before it, after the escaping so that its
    // own backslash survives. The name ".My\App" becomes "\&.My\eApp".
    for (const char c : d.name) roffName += c == '\\' ? std::string("\\e") : std::string(1, c);
    if (roffName.starts_with('.') || roffName.starts_with('\'')) roffName.insert(0, "\\&");
    replaceAll(manualText, "{{PACKAGE}}", d.package);
    replaceAll(manualText, "{{NAME}}", roffName);
    const fs::path manualPage = root / "usr" / "share" / "man" / "man1" / (d.package + ".1");
    if (!writeText(manualPage, manualText)) return written(manualPage.string());

    const fs::path desktop = root / "usr" / "share" / "applications" / (d.identifier + ".desktop");
    if (!writeText(desktop, desktopEntryText(d))) return written(desktop.string());
    if (d.iconPath) {
        // A 128x128 PNG for org.example.app is installed as
        // hicolor/128x128/apps/org.example.app.png.
        const auto folder = iconThemeFolder(*d.iconPath).folder;
        const fs::path icon = root / "usr" / "share" / "icons" / "hicolor" / folder / "apps" /
                              (d.identifier + fs::path(*d.iconPath).extension().string());
        if (!files.createDirectory(icon.parent_path().string(), true, &error) ||
            !files.copyItem(*d.iconPath, icon.string(), &error))
            return written(icon.string());
    }

    const fs::path doc = root / "usr" / "share" / "doc" / d.package;
    std::string copyrightText = *copyright;
    replaceAll(copyrightText, "{{NAME}}", d.name);
    replaceAll(copyrightText, "{{MAINTAINER}}", d.maintainer);
    replaceAll(copyrightText, "{{YEAR}}", currentYear());
    if (!writeText(doc / "copyright", copyrightText)) return written("the copyright notes");
    // The spacing is part of the Debian changelog format: two spaces before the change, " -- "
    // before the maintainer and two spaces before the date.
    const std::string changelog = d.package + " (" + d.version +
                                  ") unstable; urgency=medium\n\n  * Packaged by quorvel "
                                  "package.\n\n -- " +
                                  d.maintainer + "  " + rfc2822Now() + "\n";
    if (!writeText(doc / "changelog", changelog)) return written("the changelog");
    std::string gzipOutput;
    // gzip replaces both files with .gz versions, and -n leaves the file name and time out of
    // them. This has to precede the walk below, which sets permissions and adds up the sizes of
    // what is really installed.
    if (Platform::runChildProcess(
            {"gzip", "-9n", (doc / "changelog").string(), manualPage.string()}, gzipOutput) != 0)
        return fail("cannot compress the notes: " + firstLine(gzipOutput));

    // Installed files are world-readable, the launcher executable, whatever the umask was.
    unsigned long installedBytes = 0;
    for (fs::recursive_directory_iterator it(root / "usr", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_directory(ec)) {
            fs::permissions(it->path(), fs::perms(0755), ec);
        } else {
            // The launcher gets 0644 here like every other file, so its executable mode must be
            // set after this loop.
            fs::permissions(it->path(), fs::perms(0644), ec);
            installedBytes += static_cast<unsigned long>(it->file_size(ec));
        }
    }
    // mkdtemp() makes the folder private to its owner, and its mode would otherwise go into the
    // archive as that of the package's top folder.
    fs::permissions(root, fs::perms(0755), ec);
    fs::permissions(program, fs::perms(0755), ec);
    // The control file comes last because it states the installed size, rounded up to whole KiB:
    // 2049 bytes give (2049 + 1023) / 1024 = 3. Only usr was counted, not DEBIAN.
    if (!writeText(root / "DEBIAN" / "control", controlText(d, (installedBytes + 1023) / 1024)))
        return written("the control file");
    // dpkg-deb refuses a control folder whose permissions are too tight or too open, so the umask
    // must not decide them.
    fs::permissions(root / "DEBIAN", fs::perms(0755), ec);
    fs::permissions(root / "DEBIAN" / "control", fs::perms(0644), ec);

    // The archive is made beside its final name and renamed once complete.
    const fs::path package = output / (d.package + "_" + d.version + "_all.deb");
    // For version 1.2 of com.example.app this is com.example.app_1.2_all.deb.partial. Being in the
    // same folder, both names are on the same file system.
    const fs::path partial = package.string() + ".partial";
    std::string toolOutput;
    // --root-owner-group records root as the owner of every entry, so an ordinary user can build
    // the package.
    const int status = Platform::runChildProcess(
        {"dpkg-deb", "--root-owner-group", "--build", root.string(), partial.string()}, toolOutput);
    if (status != 0) {
        // A failed run may leave an incomplete archive behind, so it is removed before the error
        // is returned.
        outputFiles.removeItem(partial.string());
        return fail("dpkg-deb failed: " + firstLine(toolOutput));
    }
    if (!outputFiles.moveItem(partial.string(), package.string(),
                              Platform::CheckedFileManager::MoveMode::Replace, &outputError)) {
        outputFiles.removeItem(partial.string());
        return fail("cannot write '" + package.string() + "': " +
                    (outputError ? outputError->localizedDescription() : "cannot be renamed"));
    }
    // The path is set only after the move has succeeded, so it names a complete archive.
    result.packagePath = package.string();
    return result;
}

}  // namespace DebianPackage
