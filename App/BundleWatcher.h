#pragma once
// Live reload while an author works on a bundle: the program reports every change of a file under
// the bundle's www/, of config.xml or of Info.plist, and once the changes have paused for
// kQuietSeconds the watcher acts once for the whole burst. A change of the web content reloads the
// page; a change of config.xml or Info.plist restarts the application's controller, which reads
// both again. A config.xml that no longer parses leaves the running page as it is and says why.
// Each action writes one line saying what was reloaded and why.
//
// Threads: main thread only (changes are reported and actions run on the main queue).
#include <functional>
#include <memory>
#include <set>
#include <string>

class BundleWatcher : public std::enable_shared_from_this<BundleWatcher> {
  public:
    /// A burst is over once no change came for this long.
    static constexpr double kQuietSeconds = 0.2;

    struct Actions {
        std::function<void()> reloadPage;
        std::function<void()> restartController;
    };

    BundleWatcher(std::string bundlePath, Actions actions);

    /// Something changed at `path` (absolute, under the bundle). Editors' own files (hidden
    /// names, backups ending in "~") do not count.
    void fileChanged(const std::string& path);

  private:
    void settle(unsigned long burst);

    const std::string bundlePath_;
    const Actions actions_;
    unsigned long burst_ = 0;            // counts changes; a pause is a timer that saw no newer one
    std::set<std::string> pageChanges_;  // paths relative to the bundle, in this burst
    std::set<std::string> settingsChanges_;
};
