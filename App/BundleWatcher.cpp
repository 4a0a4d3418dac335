/*
 * Folds a burst of file changes into one reload. fileChanged() sorts each change into the page or
 * the settings set and starts a timer that carries the current burst number; settle() acts only
 * when its number is still the newest. It then empties both sets and runs at most one action, with
 * a settings change taking precedence over page changes.
 */
#include "App/BundleWatcher.h"

#include <filesystem>
#include <variant>

#include "App/BundleConfiguration.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"

namespace fs = std::filesystem;

namespace {

/// "a", "a and b", "a, b and 2 more".
std::string listed(const std::set<std::string>& names) {
    std::string text;
    std::size_t shown = 0;
    for (const auto& name : names) {
        // Two names at most are spelled out: a, b, c and d give "a, b and 2 more", and three names
        // give "a, b and 1 more".
        if (shown == 2) return text + " and " + std::to_string(names.size() - 2) + " more";
        if (shown > 0) text += names.size() == 2 || shown == names.size() - 1 ? " and " : ", ";
        text += name;
        ++shown;
    }
    return text;
}

bool isEditorsOwnFile(const fs::path& relative) {
    // A dot at the start of any part counts, so everything below www/.git is ignored too.
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.starts_with('.') && name != "." && name != "..") return true;
    }
    const std::string last = relative.filename().string();
    return last.ends_with('~') || last == "4913";  // vim's probe of a folder's write access
}

}  // namespace

BundleWatcher::BundleWatcher(std::string bundlePath, Actions actions)
    : bundlePath_(std::move(bundlePath)), actions_(std::move(actions)) {}

void BundleWatcher::fileChanged(const std::string& path) {
    // This compares path texts without resolving links. A path outside the bundle comes out
    // beginning with "..", and one with no relative form comes out empty.
    const fs::path relative = fs::path(path).lexically_relative(bundlePath_);
    if (relative.empty() || *relative.begin() == ".." || isEditorsOwnFile(relative)) return;
    const std::string name = relative.string();
    // The whole relative path is compared, so www/config.xml counts as page content.
    if (name == "config.xml" || name == "Info.plist")
        settingsChanges_.insert(name);
    else if (*relative.begin() == "www")
        pageChanges_.insert(name);
    else
        return;
    const unsigned long burst = ++burst_;
    // Each change starts its own timer, and older ones find a newer burst number and do nothing.
    // The weak pointer lets the watcher go while timers wait; it also means the watcher must be
    // held by a shared_ptr, or no timer would ever act.
    Platform::MainQueue::shared().after(kQuietSeconds, [weak = weak_from_this(), burst] {
        if (auto self = weak.lock()) self->settle(burst);
    });
}

void BundleWatcher::settle(unsigned long burst) {
    if (burst != burst_) return;  // a later change restarted the pause
    const auto pages = std::exchange(pageChanges_, {});
    const auto settings = std::exchange(settingsChanges_, {});
    if (!settings.empty()) {
        // config.xml is checked even when only Info.plist changed, because the restarted
        // controller reads both.
        const auto configuration = BundleConfiguration::read(bundlePath_ + "/config.xml");
        if (const auto* error = std::get_if<std::string>(&configuration)) {
            QRLLog("quorvel: %@; the running page stays as it is", *error);
            return;
        }
        QRLLog("quorvel: restarting the application (%@ changed)", listed(settings));
        if (actions_.restartController) actions_.restartController();
        return;
    }
    QRLLog("quorvel: reloading the page (%@ changed)", listed(pages));
    if (actions_.reloadPage) actions_.reloadPage();
}
