#include "QuorvelLib/Classes/QRLLocalStorage.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/ApplicationNotifications.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyListSerialization.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/SQLiteConnection.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/TextValues.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/WebEngine.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

namespace fs = std::filesystem;
using Platform::CheckedFileManager;
using Platform::FileErrorOut;
using Platform::PlatformError;

namespace {

constexpr std::array<const char*, 2> kDatabaseLogSuffixes = {"-wal", "-shm"};
constexpr std::array<const char*, 2> kStoragePathKeys = {
    "WebKitLocalStorageDatabasePathPreferenceKey", "WebDatabaseDirectory"};
/// The platform's invalid background task. This platform gives applications no background
/// execution time, so no task is ever begun.
constexpr std::uint64_t kBackgroundTaskInvalid = 0;

std::uint64_t beginBackgroundTaskWithExpirationHandler(const std::function<void()>& handler) {
    (void)handler;  // nothing is begun, so nothing can expire
    return kBackgroundTaskInvalid;
}

void endBackgroundTask(std::uint64_t identifier) {
    (void)identifier;
}

void setError(FileErrorOut error, PlatformError value) {
    if (error) *error = std::move(value);
}

std::string describe(const std::optional<PlatformError>& error) {
    return error ? error->localizedDescription() : std::string("unknown error");
}

/// Whether anything, a dangling link included, is at `path`.
bool somethingAt(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::symlink_status(path, ec));
}

/// A fresh name beside `path` for a copy on its way in or the old content on its way out.
std::string besideName(const std::string& path, const char* role) {
    const fs::path item(path);
    return (item.parent_path() / ("." + item.filename().string() + "." +
                                  Platform::UUID::UUIDWithRandomBytes().UUIDString() + "." + role))
        .string();
}

/// A database copied with the engine's online backup, so that what its log holds comes along;
/// the copy takes the database's date.
bool copyDatabase(const CheckedFileManager& files, const std::string& source,
                  const std::string& destination, FileErrorOut error) {
    const auto date = QRLBackupInfo::modificationDateOfItem(source);
    const bool hadSharedMemory = somethingAt(source + "-shm");
    if (!files.createFile(destination, error)) return false;
    std::string reason;
    const bool copied = Platform::SQLiteConnection::backupDatabase(source, destination, &reason);
    // A reader without the shared-memory file makes one; it is ours to remove.
    if (!hadSharedMemory && somethingAt(source + "-shm")) files.removeItem(source + "-shm");
    if (!copied) {
        setError(error, PlatformError(
                            Platform::kCocoaErrorDomain, Platform::kFileWriteUnknownError,
                            QRLFormat("The database %@ could not be copied: %@", source, reason)));
        return false;
    }
    if (date) files.setModificationDate(destination, *date);
    return true;
}

/// Copies the item at `source` to the free place `destination`, dates kept. A database with a
/// log is copied by the engine's online backup (without a log its file holds everything); logs
/// are never copied on their own; what is neither file, folder nor link fails the copy.
bool copyKeepingDates(const CheckedFileManager& files, const std::string& source,
                      const std::string& destination, FileErrorOut error) {
    std::error_code ec;
    const auto status = fs::symlink_status(source, ec);
    if (fs::is_symlink(status)) return files.copyItem(source, destination, error);
    if (fs::is_regular_file(status)) {
        if (QRLBackupInfo::isDatabaseFile(source) && somethingAt(source + "-wal"))
            return copyDatabase(files, source, destination, error);
        return files.copyItem(source, destination, error);
    }
    if (!fs::is_directory(status)) {
        setError(error, PlatformError(
                            Platform::kCocoaErrorDomain, Platform::kFileReadUnknownError,
                            QRLFormat("%@ is not a file or folder that can be copied.", source)));
        return false;
    }
    if (!files.createDirectory(destination, false, error)) return false;
    const auto names = Platform::FileManager::contentsOfDirectoryAtPath(source, error);
    if (!names) return false;
    for (const auto& name : *names) {
        if (QRLBackupInfo::isDatabaseLog(source, name)) continue;
        if (!copyKeepingDates(files, source + "/" + name, destination + "/" + name, error))
            return false;
    }
    // Last, once its entries no longer change it.
    if (const auto attributes = Platform::FileManager::attributesOfItemAtPath(source);
        attributes && attributes->modificationDate)
        files.setModificationDate(destination, *attributes->modificationDate);
    return true;
}

void sendReport(const std::shared_ptr<QRLCommandDelegate>& delegate,
                const std::optional<std::string>& callbackId, bool succeeded,
                const std::string& message) {
    if (!delegate || !callbackId) return;
    delegate->sendPluginResult(
        QRLPluginResult::resultWithStatusMessageAsString(
            succeeded ? QRLResultStatus::OK : QRLResultStatus::ERROR, message),
        callbackId);
}

/// Which way a run over the pairs copies, with its texts.
struct CopyDirection {
    bool toBackup;
    const char* doneFormat;
    const char* errorFormat;
};
constexpr CopyDirection kBackup = {true, "Backed up: %@",
                                   "Error in QRLLocalStorage (%@) backup: %@"};
constexpr CopyDirection kRestore = {false, "Restored: %@",
                                    "Error in QRLLocalStorage (%@) restore: %@"};

/// Copies every pair whose source side is newer, under `lock`, and reports each pair's own
/// outcome. A restore always logs it; a backup logs it when it reports to a callback, and a
/// failure either way.
void copyPairs(const std::vector<QRLBackupInfo>& pairs, std::mutex& lock,
               const CopyDirection& direction, const std::optional<std::string>& callbackId,
               const std::shared_ptr<QRLCommandDelegate>& delegate) {
    std::lock_guard guard(lock);
    for (const auto& pair : pairs) {
        if (pair.original.empty()) continue;
        if (!(direction.toBackup ? pair.shouldBackup() : pair.shouldRestore())) continue;
        std::optional<PlatformError> error;
        const bool copied = direction.toBackup
                                ? QRLLocalStorage::copyFrom(pair.original, pair.backup, &error)
                                : QRLLocalStorage::copyFrom(pair.backup, pair.original, &error);
        const std::string message =
            copied ? QRLFormat(direction.doneFormat, pair.label)
                   : QRLFormat(direction.errorFormat, pair.label, describe(error));
        if (!direction.toBackup || callbackId || !copied) QRLLog("%@", message);
        sendReport(delegate, callbackId, copied, message);
    }
}

/// Where the engine keeps the bundle pages' storage. The engine names its folders only once its
/// network process has written the salt, which it does when it starts, with the first page load.
/// With `mayWait` the first question of the process that finds no salt waits for it a little;
/// later ones never wait.
std::optional<Platform::WebEngine::WebStorageFolders> engineStorageFolders(bool mayWait) {
    const auto engine = Platform::WebEngine::slot().get();
    if (!engine) return std::nullopt;
    auto folders = engine->webStorageFolders(QRLLocalStorage::kBundleOrigin);
    static std::atomic<bool> waited = false;
    if (folders || !mayWait || waited.exchange(true)) return folders;
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration<double>(QRLLocalStorage::kStorageSaltWaitSeconds);
    while (!folders && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        folders = engine->webStorageFolders(QRLLocalStorage::kBundleOrigin);
    }
    if (!folders)
        QRLLog(
            "QRLLocalStorage: the web engine named no storage folders within %@ seconds; its "
            "web storage is not restored from the backups now",
            QRLLocalStorage::kStorageSaltWaitSeconds);
    return folders;
}

/// The plugin's pairs without side effects: the engine's files (empty where not known yet) and
/// their copies in Documents/Backups.
std::vector<QRLBackupInfo> enginePairs(const Platform::Sandbox& sandbox) {
    auto pairs = QRLLocalStorage::createBackupInfoWithTargetDir(
        sandbox.cachesDirectory(), sandbox.documentsDirectory() + "/Backups", false, false, true);
    const auto folders = engineStorageFolders(false);
    pairs[0].original = folders ? folders->localStorageDatabase : std::string();
    pairs[2].original = folders ? folders->databaseFolder : std::string();
    return pairs;
}

/// `path` is the container or lies inside it.
bool liesWithin(const QRLValue& path, const std::string& container) {
    if (!path.is_string()) return false;
    const auto& text = path.get_ref<const std::string&>();
    return text == container || text.starts_with(container + "/");
}

}  // namespace

const QRLPlugin::ActionTable& QRLLocalStorage::actionTable() const {
    static const ActionTable table = {
        {"backup", action<QRLLocalStorage>(&QRLLocalStorage::backup)},
        {"restore", action<QRLLocalStorage>(&QRLLocalStorage::restore)},
    };
    return table;
}

void QRLLocalStorage::pluginInitialize() {
    Platform::assertMainThread("QRLLocalStorage::pluginInitialize");
    if (auto self = weak_from_this().lock()) {
        Platform::NotificationCenter::defaultCenter().addObserver(
            self, Platform::UIApplicationWillResignActiveNotification, nullptr,
            [this](const Platform::Notification&) { onResignActive(); });
    }
    const auto delegate = commandDelegate();
    const QRLValue settings = delegate ? delegate->settings() : QRLValue::object();
    const bool cloud = settings.is_object() && settings.contains("backupwebstorage") &&
                       settings["backupwebstorage"] == "cloud";
    backupInfo_ = createBackupInfoWithCloudBackup(cloud);
}

void QRLLocalStorage::locateEngineStorage(bool forRestore) {
    if (backupInfo_.size() != 3) return;
    QRLBackupInfo& localStorage = backupInfo_[0];
    QRLBackupInfo& databases = backupInfo_[2];
    if (!localStorage.original.empty() && !databases.original.empty()) return;
    // Waiting for the engine is worth it only when there is a copy to put back.
    const bool copyWaiting =
        (localStorage.original.empty() &&
         Platform::FileManager::fileExistsAtPath(localStorage.backup)) ||
        (databases.original.empty() && Platform::FileManager::fileExistsAtPath(databases.backup));
    const auto folders = engineStorageFolders(forRestore && copyWaiting);
    if (!folders) return;
    if (localStorage.original.empty()) localStorage.original = folders->localStorageDatabase;
    if (databases.original.empty()) databases.original = folders->databaseFolder;
}

void QRLLocalStorage::backup(const QRLInvokedUrlCommand& command) {
    locateEngineStorage(false);
    copyPairs(backupInfo_, *lock_, kBackup, command.callbackId(), commandDelegate());
}

void QRLLocalStorage::backup() {
    locateEngineStorage(false);
    copyPairs(backupInfo_, *lock_, kBackup, std::nullopt, nullptr);
}

void QRLLocalStorage::restore(const QRLInvokedUrlCommand& command) {
    Platform::assertMainThread("QRLLocalStorage::restore");
    locateEngineStorage(true);
    copyPairs(backupInfo_, *lock_, kRestore, command.callbackId(), commandDelegate());
}

void QRLLocalStorage::restore() {
    Platform::assertMainThread("QRLLocalStorage::restore");
    locateEngineStorage(true);
    copyPairs(backupInfo_, *lock_, kRestore, std::nullopt, nullptr);
}

bool QRLLocalStorage::shouldBackup() const {
    return std::any_of(backupInfo_.begin(), backupInfo_.end(), [](const QRLBackupInfo& pair) {
        return !pair.original.empty() && pair.shouldBackup();
    });
}

bool QRLLocalStorage::shouldRestore() const {
    return std::any_of(backupInfo_.begin(), backupInfo_.end(), [](const QRLBackupInfo& pair) {
        return !pair.original.empty() && pair.shouldRestore();
    });
}

void QRLLocalStorage::onResignActive() {
    Platform::assertMainThread("QRLLocalStorage::onResignActive");
    locateEngineStorage(false);
    const bool exitsOnSuspend = Platform::objectBoolValue(
        Platform::Bundle::mainBundle().objectForInfoDictionaryKey("UIApplicationExitsOnSuspend"));
    if (exitsOnSuspend) {
        backup();
        return;
    }
    if (!Platform::Device::current().isMultitaskingSupported()) return;
    const std::uint64_t task = beginBackgroundTaskWithExpirationHandler(
        [] { QRLLog("Background task to backup WebSQL/LocalStorage expired."); });
    // The work holds the pairs and the lock, not the plugin: the controller (and with it the
    // plugin) may go away before a backup started at termination has run.
    auto work = [pairs = backupInfo_, lock = lock_, task] {
        copyPairs(pairs, *lock, kBackup, std::nullopt, nullptr);
        endBackgroundTask(task);
    };
    if (auto delegate = commandDelegate()) {
        delegate->runInBackground(std::move(work));
    } else {
        Platform::GlobalQueue::shared().async(std::move(work));
    }
}

// --- Class operations ---------------------------------------------------------------------------
std::vector<QRLBackupInfo> QRLLocalStorage::createBackupInfoWithTargetDir(
    const std::string& targetDir, const std::string& backupDir, bool targetDirNests,
    bool backupDirNests, bool rename) {
    const std::string target = targetDir + (targetDirNests ? "/WebKit/LocalStorage/" : "/");
    const std::string backup = backupDir + (backupDirNests ? "/WebKit/LocalStorage/" : "/");
    return {
        QRLBackupInfo(target + "file__0.localstorage",
                      backup + (rename ? "localstorage.appdata.db" : "file__0.localstorage"),
                      "localStorage database"),
        QRLBackupInfo(target + "Databases.db",
                      backup + (rename ? "websqlmain.appdata.db" : "Databases.db"),
                      "websql main database"),
        QRLBackupInfo(target + "file__0", backup + (rename ? "websqldbs.appdata.db" : "file__0"),
                      "websql databases"),
    };
}

std::vector<QRLBackupInfo> QRLLocalStorage::createBackupInfoWithCloudBackup(bool cloudBackup) {
    if (!Platform::Sandbox::isInstalled()) return {};
    const auto& sandbox = Platform::Sandbox::current();
    const std::string backups = sandbox.documentsDirectory() + "/Backups";
    CheckedFileManager().createDirectory(backups, true);
    addSkipBackupAttributeToItemAtURL(Platform::URL::fileURLWithPath(backups), !cloudBackup);
    return enginePairs(sandbox);
}

bool QRLLocalStorage::addSkipBackupAttributeToItemAtURL(const Platform::URL& url, bool skip) {
    // Every platform version this runs on has the flag, so there is no version to refuse.
    const std::string path = url.path();
    std::string error;
    if (Platform::ExcludeFromBackup::setExcluded(path, skip, &error)) return true;
    QRLLog("Error excluding %@ from backup %@", fs::path(path).filename().string(), error);
    return false;
}

bool QRLLocalStorage::copyFrom(const std::string& source, const std::string& to,
                               FileErrorOut error) {
    if (source.empty() || !Platform::FileManager::fileExistsAtPath(source)) {
        setError(error, PlatformError(kQRLLocalStorageErrorDomain, kSourceMissingErrorCode,
                                      QRLFormat("%@ file does not exist.", source)));
        return false;
    }
    if (to.empty()) {
        setError(error, Platform::FileManager::writeError(ENOENT, to));
        return false;
    }
    // The new content is made complete beside the destination before it replaces anything, so a
    // failure at any step leaves the old content where it was (and nothing beside it).
    const CheckedFileManager files;
    if (!files.createDirectory(fs::path(to).parent_path().string(), true, error)) return false;
    const std::string incoming = besideName(to, "new");
    if (!copyKeepingDates(files, source, incoming, error)) {
        files.removeItem(incoming);
        return false;
    }
    const bool replacing = somethingAt(to);
    const std::string outgoing = besideName(to, "old");
    if (replacing &&
        !files.moveItem(to, outgoing, CheckedFileManager::MoveMode::NoReplace, error)) {
        files.removeItem(incoming);
        return false;
    }
    if (!files.moveItem(incoming, to, CheckedFileManager::MoveMode::NoReplace, error)) {
        files.removeItem(incoming);
        if (replacing) files.moveItem(outgoing, to, CheckedFileManager::MoveMode::NoReplace);
        return false;
    }
    if (replacing) files.removeItem(outgoing);
    // Logs beside a database belong to the content it replaced; left there, they would be
    // replayed over the new one.
    if (QRLBackupInfo::isDatabaseFile(to)) {
        for (const char* suffix : kDatabaseLogSuffixes) {
            if (somethingAt(to + suffix)) files.removeItem(to + suffix);
        }
    }
    return true;
}

void QRLLocalStorage::fixupDatabaseLocationsWithBackupType(const std::string& backupType) {
    Platform::assertMainThread("QRLLocalStorage::fixupDatabaseLocationsWithBackupType");
    verifyAndFixDatabaseLocations();
    restoreLegacyDatabaseLocationsWithBackupType(backupType);
}

void QRLLocalStorage::verifyAndFixDatabaseLocations() {
    if (!Platform::Sandbox::isInstalled()) return;
    const std::string container = Platform::Sandbox::current().root();
    const std::string path = Platform::UserDefaults::standardUserDefaultsPath();
    if (!Platform::FileManager::fileExistsAtPath(path)) return;
    const auto stored = Platform::PropertyListSerialization::propertyListWithContentsOfFile(path);
    if (!stored || !stored->is_object()) return;
    QRLValue fixed = *stored;
    if (!verifyAndFixDatabaseLocationsWithAppPlistDict(fixed, container)) return;
    // The store keeps the file's contents in memory and writes them back whole, so the changes
    // go through it; a file written behind its back would be overwritten by its next write.
    const auto store = Platform::UserDefaults::standardUserDefaults();
    bool written = true;
    for (const char* key : kStoragePathKeys) {
        if (fixed.contains(key) && stored->value(key, QRLValue()) != fixed[key])
            written = store->setObject(fixed[key], key) && written;
    }
    written = store->synchronize() && written;
    QRLLog("Fix applied for database locations?: %@", written ? "YES" : "NO");
}

bool QRLLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(QRLValue& appPlistDict,
                                                                    const std::string& bundlePath) {
    if (!appPlistDict.is_object()) return false;
    bool isFolder = false;
    const std::string caches = bundlePath + "/Library/Caches";
    const std::string location =
        Platform::FileManager::fileExistsAtPath(caches, &isFolder) && isFolder
            ? caches
            : bundlePath + "/Library/WebKit";
    bool changed = false;
    for (const char* key : kStoragePathKeys) {
        if (!appPlistDict.contains(key) || liesWithin(appPlistDict[key], bundlePath)) continue;
        appPlistDict[key] = location;
        changed = true;
    }
    return changed;
}

void QRLLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType) {
    Platform::assertMainThread("QRLLocalStorage::restoreLegacyDatabaseLocationsWithBackupType");
    if (!Platform::Sandbox::isInstalled()) return;
    const auto& sandbox = Platform::Sandbox::current();
    const std::string library = sandbox.libraryDirectory();
    const bool cloud = backupType == "cloud";
    std::vector<QRLBackupInfo> pairs;
    if (cloud) {
        // Copies made while the backup was "local" go back into the engine's own files.
        pairs = enginePairs(sandbox);
        const auto older =
            createBackupInfoWithTargetDir(library, library + "/Caches", true, false, false);
        pairs.insert(pairs.end(), older.begin(), older.end());
    } else {
        pairs = createBackupInfoWithTargetDir(library + "/Caches", library, false, true, false);
    }
    const CheckedFileManager files;
    for (const auto& pair : pairs) {
        // A copy whose engine file is not known yet stays until it can be put back.
        if (pair.original.empty() || !somethingAt(pair.backup)) continue;
        if (pair.shouldRestore()) {
            QRLLog("Restoring old webstorage backup. From: '%@' To: '%@'.", pair.backup,
                   pair.original);
            // The copy is the only one of that data: it stays when it could not be put back.
            if (!copyFrom(pair.backup, pair.original)) continue;
        }
        QRLLog("Removing old webstorage backup: '%@'.", pair.backup);
        files.removeItem(pair.backup);
    }
    Platform::UserDefaults::standardUserDefaults()->setObject(cloud, "WebKitStoreWebDataForBackup");
}
