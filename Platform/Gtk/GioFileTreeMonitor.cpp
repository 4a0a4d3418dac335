/*
 * Places one GIO monitor on each listed file and on each folder of a tree, and turns their signals
 * into calls of one callback with the changed path. Starting walks the folders and fills the map
 * that owns the watches; after that, control comes from GLib into the static signal handler, which
 * filters events and passes the rest to the tree's reporting method. That method may add watches
 * for a new folder. A watch points back to its tree without owning it, so it must not outlive the
 * tree.
 */
#include "Platform/Gtk/GioFileTreeMonitor.h"

#include <gio/gio.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace Platform {

/// One GIO monitor and the signal connection that reports to its tree monitor.
struct GioFileTreeMonitor::Watch {
    GioFileTreeMonitor* owner = nullptr;
    GFileMonitor* monitor = nullptr;  // owned reference
    gulong handler = 0;

    // The handler goes first, so no signal can reach this watch while it is being destroyed.
    ~Watch() {
        if (!monitor) return;
        g_signal_handler_disconnect(monitor, handler);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }

    static void changed(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event,
                        gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        switch (event) {
            case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
            case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
            case G_FILE_MONITOR_EVENT_UNMOUNTED:
                return;
            default:
                break;
        }
        char* path = g_file_get_path(file);
        // GIO gives null for a file that has no local path.
        if (!path) return;
        const std::string changedPath = path;
        g_free(path);
        // A folder that is there stands for its files, which report themselves once watched;
        // only its making (or its going) is news.
        std::error_code ec;
        // A link to a folder counts as a plain path, as the walk does not follow links either. A
        // folder just removed is no longer a directory, so its deletion passes the next test and
        // is reported like a file's.
        const bool isFolder = fs::is_directory(changedPath, ec) && !fs::is_symlink(changedPath, ec);
        if (isFolder && event != G_FILE_MONITOR_EVENT_CREATED) return;
        watch->owner->report(changedPath, isFolder);
    }
};

namespace {

std::unique_ptr<GioFileTreeMonitor::Watch> makeWatch(GioFileTreeMonitor* owner, GFile* file,
                                                     bool folder, std::string& error) {
    GError* gerror = nullptr;
    GFileMonitor* monitor =
        folder ? g_file_monitor_directory(file, G_FILE_MONITOR_NONE, nullptr, &gerror)
               : g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, &gerror);
    if (!monitor) {
        char* path = g_file_get_path(file);
        error = std::string("cannot watch '") + (path ? path : "?") +
                "': " + (gerror ? gerror->message : "unknown error");
        g_free(path);
        if (gerror) g_error_free(gerror);
        return nullptr;
    }
    // Bursts are gathered by whoever listens; the monitor itself reports promptly.
    g_file_monitor_set_rate_limit(monitor, 50);
    auto watch = std::make_unique<GioFileTreeMonitor::Watch>();
    watch->owner = owner;
    watch->monitor = monitor;
    // The handler keeps the raw address of the watch. It stays valid when the unique_ptr is moved
    // into the map, as the object itself does not move.
    watch->handler = g_signal_connect(monitor, "changed",
                                      G_CALLBACK(GioFileTreeMonitor::Watch::changed), watch.get());
    return watch;
}

}  // namespace

// Stops at the first path that cannot be watched; dropping the half-built tree then releases the
// watches made so far.
std::unique_ptr<GioFileTreeMonitor> GioFileTreeMonitor::start(
    const std::vector<std::string>& folders, const std::vector<std::string>& files,
    Callback callback, std::string& error) {
    std::unique_ptr<GioFileTreeMonitor> tree(new GioFileTreeMonitor(std::move(callback)));
    for (const auto& folder : folders)
        if (!tree->watchFolder(folder, error)) return nullptr;
    for (const auto& file : files)
        if (!tree->watchFile(file, error)) return nullptr;
    return tree;
}

GioFileTreeMonitor::GioFileTreeMonitor(Callback callback) : callback_(std::move(callback)) {}

GioFileTreeMonitor::~GioFileTreeMonitor() = default;

// The folder gets its own monitor before its entries are listed, so a subfolder made during the
// listing is not missed between the two steps. A subfolder that cannot be watched makes the whole
// call fail, but watches already stored stay.
bool GioFileTreeMonitor::watchFolder(const std::string& folder, std::string& error) {
    GFile* file = g_file_new_for_path(folder.c_str());
    auto watch = makeWatch(this, file, true, error);
    g_object_unref(file);
    if (!watch) return false;
    // A path watched before, such as a folder removed and made again, has its old watch destroyed
    // here, so it does not report twice.
    watches_[folder] = std::move(watch);
    // Folders below, without following links out of the tree.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec) && !watchFolder(it->path().string(), error))
            return false;
    }
    return true;
}

bool GioFileTreeMonitor::watchFile(const std::string& path, std::string& error) {
    GFile* file = g_file_new_for_path(path.c_str());
    auto watch = makeWatch(this, file, false, error);
    g_object_unref(file);
    if (!watch) return false;
    watches_[path] = std::move(watch);
    return true;
}

void GioFileTreeMonitor::report(const std::string& path, bool isNewFolder) {
    if (!isNewFolder) {
        if (callback_) callback_(path);
        return;
    }
    // A folder made (or moved) under a watched one is watched from now on, and what it already
    // holds is what changed.
    std::string ignored;
    // No caller waits for an error here; the contents are still walked and reported if watching
    // fails.
    watchFolder(path, ignored);
    std::error_code ec;
    // For a new folder n holding n/a.txt and n/sub/b.txt the callback runs twice, once for each
    // file; an empty folder causes no call.
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec) && callback_) callback_(it->path().string());
    }
}

}  // namespace Platform
