// The quorvel program.
//
//   quorvel run [--sandbox DIR] [--headless] [--timeout SECONDS] [--web-inspector]
//               [--location LAT,LON[,ALT]] [--watch] [--photo-library DIR] [--test-tone]
//               BUNDLE
//       Runs an application bundle (a folder with config.xml, an optional Info.plist and www/).
//       Its sandbox is $XDG_DATA_HOME/quorvel/<CFBundleIdentifier>/ unless --sandbox names
//       another folder. --headless answers the page's dialogs itself and starts a private Xvfb
//       when there is no display; --timeout ends the application after that many seconds
//       through the normal termination path; --web-inspector offers the web inspector in the
//       page's context menu. --location gives the application that one position (degrees,
//       metres) with consent, in place of the system's location service; the position and the
//       consent belong to whoever runs the program, never to the bundle. --watch reloads the
//       page when a file under www/ changes and restarts the application's controller when
//       config.xml or Info.plist does, without ending the program.
//       --photo-library names the folder the application sees as the photo library (the
//       user's Pictures folder unless named; which of the user's folders is read is the
//       user's choice, never the bundle's). --test-tone records a generated tone in place of
//       the microphone (for trying the audio recorder on a machine without one). Every console
//       line goes to standard error.
//
//   quorvel photo-library [DIR]
//       Lists the photo library's albums and the URL of every asset, the way to find the URL
//       of a photo.
//
//   quorvel create DIR
//       Writes a new bundle from the templates, with the bridge script in its www/.
//
//   quorvel package BUNDLE [--output DIR]
//       Builds a Debian package of the bundle in DIR (the working folder by default), named and
//       versioned after config.xml's widget, depending on the quorvel runtime package.
//
// Usage errors, a missing bundle, a bundle without config.xml or with a malformed one end the
// program with one line and exit status 2 before the application starts.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "App/AppDelegate.h"
#include "App/BuiltinPlugins.h"
#include "App/BundleConfiguration.h"
#include "App/BundleWatcher.h"
#include "App/DebianPackage.h"
#include "App/MainViewController.h"
#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/FixedLocationProvider.h"
#include "Platform/Foundation/FolderPhotoLibrary.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/URLCache.h"
#include "Platform/Gtk/DefaultLocationProvider.h"
#include "Platform/Gtk/GioFileTreeMonitor.h"
#include "Platform/Gtk/GlibMainQueue.h"
#include "Platform/Gtk/GstAudioRecording.h"
#include "Platform/Gtk/GtkApplicationHost.h"
#include "Platform/Gtk/GtkImagePicker.h"
#include "Platform/Gtk/GtkPopoverDisplay.h"
#include "Platform/Gtk/GtkRuntime.h"
#include "Platform/Gtk/PrivateDisplay.h"
#include "Platform/Gtk/SensorProxyDeviceOrientation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/WebView.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quorvel run [--sandbox DIR] [--headless] [--timeout SECONDS] [--web-inspector]\n"
    "                   [--location LAT,LON[,ALT]] [--watch] [--photo-library DIR] [--test-tone]\n"
    "                   BUNDLE\n"
    "       quorvel create DIR\n"
    "       quorvel package BUNDLE [--output DIR]\n"
    "       quorvel photo-library [DIR]\n";

/// The folder the templates and the bridge script are installed in: `share/quorvel` next to the
/// program in a build tree, `../share/quorvel` from the program's folder in an installation.
/// Absent when neither holds both.
std::optional<fs::path> resourceDirectory() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const fs::path programDirectory = program.parent_path();
    for (const fs::path& candidate :
         {programDirectory / "share" / "quorvel", programDirectory / ".." / "share" / "quorvel"}) {
        if (fs::is_directory(candidate / "templates", ec) &&
            fs::is_regular_file(candidate / "BridgeScript" / "quorvel.js", ec))
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

/// The folder of the web-process extension: `web-process-extensions` next to the program in a
/// build tree, `../lib/quorvel/web-process-extensions` in an installation; empty when neither.
std::string webProcessExtensionsDirectory() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path programDirectory = program.parent_path();
    for (const fs::path& candidate :
         {programDirectory / "web-process-extensions",
          programDirectory / ".." / "lib" / "quorvel" / "web-process-extensions"}) {
        if (fs::is_directory(candidate, ec)) return candidate.lexically_normal().string();
    }
    return (programDirectory / "web-process-extensions").string();
}

int usageError(const std::string& message = {}) {
    if (!message.empty()) std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

int failure(const std::string& message, int status = 2) {
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    return status;
}

struct RunOptions {
    std::optional<std::string> sandbox;
    bool headless = false;
    std::optional<double> timeout;
    bool webInspector = false;
    bool watch = false;
    std::optional<Platform::FixedLocationProvider::Position> location;
    std::optional<std::string> photoLibrary;
    bool testTone = false;
    std::string bundle;
};

/// The options of `run`, or the exit status of a usage error.
std::variant<RunOptions, int> parseRunOptions(const std::vector<std::string>& args) {
    RunOptions options;
    std::optional<std::string> bundle;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (arg == "--sandbox") {
            options.sandbox = value();
            if (!options.sandbox || options.sandbox->empty())
                return usageError("--sandbox needs a folder");
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--web-inspector") {
            options.webInspector = true;
        } else if (arg == "--watch") {
            options.watch = true;
        } else if (arg == "--test-tone") {
            options.testTone = true;
        } else if (arg == "--timeout") {
            const auto text = value();
            char* end = nullptr;
            const double seconds = text ? std::strtod(text->c_str(), &end) : 0;
            if (!text || text->empty() || *end != '\0' || !(seconds > 0) || seconds > 1e7)
                return usageError("--timeout needs a number of seconds above 0");
            options.timeout = seconds;
        } else if (arg == "--location") {
            const auto text = value();
            options.location = text ? Platform::FixedLocationProvider::parse(*text) : std::nullopt;
            if (!options.location)
                return failure(
                    "--location needs LAT,LON or LAT,LON,ALT (degrees within 90 and 180, metres)");
        } else if (arg == "--photo-library") {
            options.photoLibrary = value();
            std::error_code ec;
            if (!options.photoLibrary || !fs::is_directory(*options.photoLibrary, ec))
                return usageError("--photo-library needs an existing folder");
        } else if (arg.starts_with("--")) {
            return usageError("unknown option " + arg);
        } else if (bundle) {
            return usageError("one bundle at a time");
        } else {
            bundle = arg;
        }
    }
    if (!bundle) return usageError("which bundle?");
    options.bundle = *bundle;
    return options;
}

/// A name that can be one folder of a path: letters, digits, ".", "-" and "_", not "." or "..".
bool isSafeFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (const unsigned char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<fs::path> defaultSandboxRoot(const std::string& identifier) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/') return fs::path(dataHome) / "quorvel" / identifier;
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return fs::path(home) / ".local" / "share" / "quorvel" / identifier;
    return std::nullopt;
}

/// The application's identifier and where it came from, for the sandbox and the settings file.
struct Identity {
    std::string identifier;
    const char* source;
};

Identity bundleIdentity(const Platform::Bundle& bundle, const BundleConfiguration& configuration,
                        const fs::path& bundlePath) {
    if (const auto fromInfo = bundle.bundleIdentifier())
        return {*fromInfo, "Info.plist's CFBundleIdentifier"};
    if (configuration.id) return {*configuration.id, "config.xml's widget id"};
    return {bundlePath.filename().string(), "the bundle folder's name"};
}

/// Makes the sandbox's folders; the first one that cannot be made, with the system's reason.
std::optional<std::string> makeSandboxFolders(const fs::path& root) {
    for (const char* sub : {"", "Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        const fs::path folder = *sub ? root / sub : root;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return "'" + folder.string() + "': " + ec.message();
        if (!fs::is_directory(folder, ec))
            return "'" + folder.string() +
                   "': " + std::make_error_code(std::errc::not_a_directory).message();
    }
    return std::nullopt;
}

/// The live-reload actions on the running application: a page reload through the controller's
/// own web view, a controller restart with the bundle read again.
std::shared_ptr<BundleWatcher> makeWatcher(const fs::path& bundlePath,
                                           const std::shared_ptr<AppDelegate>& delegate) {
    std::weak_ptr<AppDelegate> weakDelegate = delegate;
    BundleWatcher::Actions actions;
    actions.reloadPage = [weakDelegate] {
        const auto appDelegate = weakDelegate.lock();
        if (!appDelegate || !appDelegate->viewController()) return;
        if (const auto& webView = appDelegate->viewController()->webView()) webView->reload();
    };
    actions.restartController = [weakDelegate, bundlePath] {
        const auto appDelegate = weakDelegate.lock();
        if (!appDelegate) return;
        auto bundle = std::make_shared<Platform::Bundle>(bundlePath.string());
        auto configuration = BundleConfiguration::read((bundlePath / "config.xml").string());
        if (const auto* read = std::get_if<BundleConfiguration>(&configuration)) {
            const Identity identity = bundleIdentity(*bundle, *read, bundlePath);
            if (isSafeFolderName(identity.identifier))
                bundle->setDefaultBundleIdentifier(identity.identifier);
        }
        // The sandbox stays the one the program started with.
        Platform::Bundle::setMainBundle(bundle);
        appDelegate->restartViewController();
    };
    return std::make_shared<BundleWatcher>(bundlePath.string(), std::move(actions));
}

/// The folder library of `folder`, else of the user's Pictures folder; none when GLib names no
/// Pictures folder (as on a machine without a desktop).
std::shared_ptr<Platform::FolderPhotoLibrary> makePhotoLibrary(
    const std::optional<std::string>& folder) {
    const auto root = folder ? folder : Platform::FolderPhotoLibrary::defaultFolder();
    if (!root) return nullptr;
    std::error_code ec;
    const fs::path absolute = fs::absolute(*root, ec);
    return std::make_shared<Platform::FolderPhotoLibrary>(
        ec ? *root : absolute.lexically_normal().string(),
        Platform::FolderPhotoLibrary::loadOrCreateKey(
            Platform::FolderPhotoLibrary::defaultKeyPath()));
}

int run(const RunOptions& options) {
    std::error_code ec;
    if (!fs::is_directory(options.bundle, ec))
        return failure("no application bundle at '" + options.bundle + "'");
    const fs::path bundlePath = fs::canonical(options.bundle, ec);
    if (ec || !fs::is_regular_file(bundlePath / "config.xml", ec))
        return failure("'" + options.bundle + "' has no config.xml");
    // A malformed config.xml is the author's to mend: one line, before anything starts.
    auto configuration = BundleConfiguration::read((bundlePath / "config.xml").string());
    if (const auto* error = std::get_if<std::string>(&configuration)) return failure(*error);

    auto bundle = std::make_shared<Platform::Bundle>(bundlePath.string());
    // The identifier names the sandbox folder and the settings file, so it must be one plain
    // folder name: an identifier such as "../x" would put the sandbox anywhere.
    const Identity identity =
        bundleIdentity(*bundle, std::get<BundleConfiguration>(configuration), bundlePath);
    const std::string& identifier = identity.identifier;
    if (!isSafeFolderName(identifier))
        return failure("the bundle identifier '" + identifier + "' (from " + identity.source +
                       ") cannot name a folder (use letters, digits, '.', '-' and '_')");
    bundle->setDefaultBundleIdentifier(identifier);
    std::optional<fs::path> sandboxRoot = options.sandbox
                                              ? std::optional<fs::path>(*options.sandbox)
                                              : defaultSandboxRoot(identifier);
    if (!sandboxRoot) return failure("set XDG_DATA_HOME or HOME, or give --sandbox DIR");
    if (const auto error = makeSandboxFolders(*sandboxRoot))
        return failure("cannot make the sandbox at '" + sandboxRoot->string() + "': " + *error, 1);
    auto sandbox = std::make_shared<Platform::Sandbox>(sandboxRoot->string());
    Platform::Sandbox::setCurrent(sandbox);
    Platform::Bundle::setMainBundle(bundle);
    if (!fs::is_regular_file(bundlePath / "www" / "quorvel.js", ec))
        QRLLog("quorvel: %@ has no www/quorvel.js; its pages have no bridge to the native side",
               bundlePath.string());

    std::unique_ptr<Platform::PrivateDisplay> display;
    if (options.headless && !Platform::PrivateDisplay::hasDisplay()) {
        std::string error;
        display = Platform::PrivateDisplay::start(error);
        if (!display) return failure(error + " (needed for --headless without a display)", 1);
    }
    if (!Platform::GtkWebEngine::initializeToolkit())
        return failure("cannot open a display (--headless starts one of its own)", 1);

    Platform::GtkRuntime::Options runtimeOptions;
    auto& engineOptions = runtimeOptions.engine;
    engineOptions.dataDirectory = sandbox->libraryDirectory() + "/WebKit";
    engineOptions.cacheDirectory =
        Platform::URLCache::diskDirectoryForPath(AppDelegate::kURLCacheDiskPath);
    engineOptions.answersScriptDialogs = options.headless;
    engineOptions.developerExtras = options.webInspector;
    engineOptions.webProcessExtensionsDirectory = webProcessExtensionsDirectory();
    runtimeOptions.locationProvider =
        options.location ? std::make_shared<Platform::FixedLocationProvider>(*options.location)
                         : Platform::makeDefaultLocationProvider(identifier);
    Platform::GtkRuntime runtime(runtimeOptions);
    Platform::ScopedService<Platform::PhotoLibrary> photoLibrary(
        Platform::PhotoLibrary::slot(), makePhotoLibrary(options.photoLibrary));
    // The device's orientation from the machine's accelerometer, where it has one.
    const Platform::ScopedService<Platform::DeviceOrientation> deviceOrientation(
        Platform::DeviceOrientation::slot(), Platform::SensorProxyDeviceOrientation::make());
    // The microphone through GStreamer; without a capture device recording is "not supported".
    // The test tone stands in for a microphone only when the user asks for it.
    Platform::ScopedService<Platform::AudioRecording> audioRecording(
        Platform::AudioRecording::slot(),
        std::make_shared<Platform::GstAudioRecording>(
            options.testTone ? std::optional<std::string>("audiotestsrc is-live=true")
                             : std::nullopt));
    // The camera's library sources pick from that library; its camera is GStreamer's.
    Platform::ScopedService<Platform::ImagePickerService> imagePicker(
        Platform::ImagePickerService::slot(), std::make_shared<Platform::GtkImagePicker>());
    Platform::ScopedService<Platform::PopoverDisplay> popovers(
        Platform::PopoverDisplay::slot(), std::make_shared<Platform::GtkPopoverDisplay>());

    registerBuiltinPlugins();
    auto delegate = std::make_shared<AppDelegate>();
    if (options.timeout) {
        // Ends even a run whose page keeps a script evaluation waiting.
        runtime.application().terminateAfter(*options.timeout, [seconds = *options.timeout] {
            QRLLog("quorvel: %@ seconds are up; ending the application", seconds);
        });
    }
    std::shared_ptr<BundleWatcher> watcher;
    std::unique_ptr<Platform::GioFileTreeMonitor> monitor;
    if (options.watch) {
        watcher = makeWatcher(bundlePath, delegate);
        std::string error;
        monitor = Platform::GioFileTreeMonitor::start(
            {(bundlePath / "www").string()},
            {(bundlePath / "config.xml").string(), (bundlePath / "Info.plist").string()},
            [watcher](const std::string& path) { watcher->fileChanged(path); }, error);
        if (!monitor) return failure(error + " (needed for --watch)", 1);
        QRLLog("quorvel: watching %@ for changes", bundlePath.string());
    }
    const int status = runtime.application().run(delegate);
    monitor.reset();

    // The controller and its web view go before the services they run on; the runtime then
    // tears those down in the reverse order of making.
    delegate.reset();
    // Work the termination left on the global queue (the web-storage backup) finishes while the
    // sandbox and the engine it reads from are still there.
    Platform::GlobalQueue::shared().waitIdle();
    return status;
}

// --- quorvel create ---------------------------------------------------------------------------
std::string escapedForMarkup(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool writeText(const Platform::CheckedFileManager& files, const fs::path& file,
               const std::string& text) {
    return files.writeDataAtomically(
        file.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool substitutePlaceholders(const Platform::CheckedFileManager& files, const fs::path& file,
                            const std::string& name, const std::string& identifier) {
    auto text = readText(file);
    if (!text) return false;
    replaceAll(*text, "{{NAME}}", escapedForMarkup(name));
    replaceAll(*text, "{{IDENTIFIER}}", identifier);
    return writeText(files, file, *text);
}

/// The service APIs the bridge script loads (quorvel/*.js, next to it in www/) and the editor
/// declarations (quorvel.d.ts and quorvel/*.d.ts, in types/, which the template's jsconfig.json
/// names). An installation without them gives a bundle with the plain bridge.
bool copyServiceModules(const Platform::CheckedFileManager& files, const fs::path& scripts,
                        const fs::path& bundle, std::optional<Platform::PlatformError>* error) {
    std::error_code ec;
    const fs::path modules = scripts / "quorvel";
    if (!fs::is_directory(modules, ec)) return true;
    bool written = files.createDirectory((bundle / "www" / "quorvel").string(), true, error) &&
                   files.createDirectory((bundle / "types" / "quorvel").string(), true, error);
    if (written && fs::is_regular_file(scripts / "quorvel.d.ts", ec))
        written = files.copyItem((scripts / "quorvel.d.ts").string(),
                                 (bundle / "types" / "quorvel.d.ts").string(), error);
    for (fs::directory_iterator it(modules, ec), end; written && !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path into = name.ends_with(".d.ts") ? bundle / "types" / "quorvel"
                              : name.ends_with(".js") ? bundle / "www" / "quorvel"
                                                      : fs::path();
        if (!into.empty())
            written = files.copyItem(it->path().string(), (into / name).string(), error);
    }
    return written && !ec;
}

/// The folder nearest to `folder` (itself or an ancestor) that exists.
fs::path nearestExistingFolder(fs::path folder) {
    std::error_code ec;
    while (folder.has_parent_path() && folder != folder.parent_path() && !fs::exists(folder, ec))
        folder = folder.parent_path();
    return folder;
}

int create(const std::string& target) {
    const auto resources = resourceDirectory();
    if (!resources)
        return failure(
            "the templates are missing (looked for share/quorvel next to the program "
            "and in ../share/quorvel)",
            1);
    const fs::path templates = *resources / "templates";
    const fs::path bridgeScript = *resources / "BridgeScript" / "quorvel.js";
    std::error_code ec;
    if (fs::exists(target, ec) && !(fs::is_directory(target, ec) && fs::is_empty(target, ec)))
        return failure("'" + target + "' already exists and is not an empty folder");

    const fs::path folder = fs::absolute(target, ec).lexically_normal();
    std::string name = folder.filename().string();
    if (name.empty()) name = folder.parent_path().filename().string();
    std::string identifier = "org.quorvel.";
    for (const unsigned char c : name)
        identifier += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-';

    // The new bundle is the one place `create` writes: below the folder that exists on the way
    // to it, through the same checked file API as every other write of the system.
    const auto files = Platform::CheckedFileManager::withRootsOnly({nearestExistingFolder(folder)});
    std::optional<Platform::PlatformError> error;
    bool written = files.createDirectory(folder.string(), true, &error);
    for (fs::directory_iterator it(templates, ec), end; written && !ec && it != end;
         it.increment(ec))
        written =
            files.copyItem(it->path().string(), (folder / it->path().filename()).string(), &error);
    const auto script = readText(bridgeScript);
    written = written && !ec && script && writeText(files, folder / "www" / "quorvel.js", *script);
    if (written) written = copyServiceModules(files, bridgeScript.parent_path(), folder, &error);
    if (!written)
        return failure("cannot write '" + target +
                           "': " + (error ? error->localizedDescription() : ec.message()),
                       1);
    for (const char* file : {"config.xml", "Info.plist", "www/index.html"}) {
        if (!substitutePlaceholders(files, folder / file, name, identifier))
            return failure("cannot write '" + (folder / file).string() + "'", 1);
    }
    std::printf("quorvel: created %s (run it with: quorvel run %s)\n", target.c_str(),
                target.c_str());
    return 0;
}

// --- quorvel package ------------------------------------------------------------------------
int package(const std::vector<std::string>& args) {
    std::optional<std::string> bundleArg;
    std::string output = ".";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--output") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usageError("--output needs a folder");
            output = args[++i];
        } else if (args[i].starts_with("--")) {
            return usageError("unknown option " + args[i]);
        } else if (bundleArg) {
            return usageError("one bundle at a time");
        } else {
            bundleArg = args[i];
        }
    }
    if (!bundleArg) return usageError("which bundle?");
    std::error_code ec;
    if (!fs::is_directory(*bundleArg, ec))
        return failure("no application bundle at '" + *bundleArg + "'");
    const fs::path bundlePath = fs::canonical(*bundleArg, ec);
    if (ec || !fs::is_regular_file(bundlePath / "config.xml", ec))
        return failure("'" + *bundleArg + "' has no config.xml");
    const auto configuration = BundleConfiguration::read((bundlePath / "config.xml").string());
    if (const auto* error = std::get_if<std::string>(&configuration)) return failure(*error);
    const auto description =
        DebianPackage::describe(bundlePath.string(), std::get<BundleConfiguration>(configuration));
    if (const auto* error = std::get_if<std::string>(&description)) return failure(*error);
    const auto resources = resourceDirectory();
    if (!resources)
        return failure(
            "the packaging templates are missing (looked for share/quorvel next to the program "
            "and in ../share/quorvel)",
            1);
    const auto built =
        DebianPackage::build(bundlePath.string(), std::get<DebianPackage::Description>(description),
                             output, (*resources / "packaging").string());
    if (!built.packagePath) return failure(built.error);
    std::printf("quorvel: built %s\n", built.packagePath->c_str());
    return 0;
}

// --- quorvel photo-library -----------------------------------------------------------------------
int listPhotoLibrary(const std::vector<std::string>& args) {
    if (args.size() > 1 || (!args.empty() && args[0].starts_with("--")))
        return usageError("photo-library takes at most one folder");
    std::error_code ec;
    if (!args.empty() && !fs::is_directory(args[0], ec))
        return usageError("no folder at '" + args[0] + "'");
    const auto library =
        makePhotoLibrary(args.empty() ? std::nullopt : std::optional<std::string>(args[0]));
    if (!library)
        return failure("there is no Pictures folder; name one: quorvel photo-library DIR");
    const auto result = library->groups(Platform::kALAssetsGroupAll);
    if (result.error) {
        return failure(result.error->localizedDescription() + " " +
                           result.error->localizedRecoverySuggestion().value_or(""),
                       1);
    }
    std::printf("%s\n", library->root().c_str());
    for (const auto& group : result.groups) {
        const std::size_t count = group->assets().size();
        std::printf("%s (type %u): %zu %s\n", group->name().c_str(), group->type(), count,
                    count == 1 ? "asset" : "assets");
        for (const auto& asset : group->assets()) {
            const auto representation = asset->defaultRepresentation();
            std::printf("  %s  %s\n", asset->url().c_str(),
                        representation ? representation->filename().c_str() : "(unreadable)");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usageError();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "run") {
        const auto parsed = parseRunOptions(rest);
        if (const int* status = std::get_if<int>(&parsed)) return *status;
        return run(std::get<RunOptions>(parsed));
    }
    if (args[0] == "create") {
        if (rest.size() != 1 || rest[0].starts_with("--"))
            return usageError("create needs one folder");
        return create(rest[0]);
    }
    if (args[0] == "package") return package(rest);
    if (args[0] == "photo-library") return listPhotoLibrary(rest);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usageError("unknown command " + args[0]);
}
