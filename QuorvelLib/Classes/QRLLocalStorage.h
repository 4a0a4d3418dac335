#pragma once
// Keeps the web engine's storage of the bundle's pages (its localStorage database and the folder
// of its other databases) in step with copies in the Documents folder's "Backups": the plugin
// backs the storage up whenever the application leaves the foreground and at termination, and
// puts a newer copy back when a page starts loading, before the engine opens the databases.
// The class operations run once per view load: they repair storage paths a settings file kept
// from another container and bring back copies an older layout left behind.
//
// A copy never loses what was at its destination: the new content is made complete beside the
// destination first and only then takes its place; any failure leaves the old content as it was.
// The backups and restores of one plugin never overlap: they share one lock, which background
// backups hold (together with the pairs) without holding the plugin, so a backup started at
// termination finishes even when the controller goes away meanwhile.
//
// Threads: pluginInitialize, restore, onReset, onResignActive and the class operations that move
// storage (fixupDatabaseLocationsWithBackupType and the two it runs) run on the main thread.
// backup runs on the main thread when the application exits on suspend, otherwise on the global
// queue; copyFrom and the pair operations may run on any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLBackupInfo.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

/// The error domain of the backup's own failures.
inline constexpr char kQRLLocalStorageErrorDomain[] = "kQRLLocalStorageErrorDomain";

class QRLLocalStorage : public QRLPlugin {
  public:
    static constexpr const char* kSourceName = "QuorvelLib/Classes/QRLLocalStorage";
    /// The origin the engine files the bundle's pages under.
    static constexpr const char* kBundleOrigin = "file://";
    /// How long the first restore that has a copy to put back waits for the salt the engine
    /// names its folders with (its network process writes it when it starts, with the first load).
    static constexpr double kStorageSaltWaitSeconds = 2.0;
    /// The error code of a missing source.
    static constexpr long kSourceMissingErrorCode = 1;

    std::string className() const override { return "QRLLocalStorage"; }
    const ActionTable& actionTable() const override;

    /// Subscribes to resign-active and makes the pairs for the "BackupWebStorage" setting.
    void pluginInitialize() override;

    /// Copies every pair whose original is newer to its backup. With a callback id each pair's
    /// outcome is logged and sent ("Backed up: %@", or the error); a failure is logged either way.
    void backup(const QRLInvokedUrlCommand& command);
    void backup();
    /// Copies every pair whose backup is newer over its original, logging each outcome ("Restored:
    /// %@", or the error) and, with a callback id, sending it.
    void restore(const QRLInvokedUrlCommand& command);
    void restore();

    bool shouldBackup() const;
    bool shouldRestore() const;

    /// Backs up at once when the application exits on suspend, otherwise in the background.
    void onResignActive();
    void onAppTerminate() override { onResignActive(); }
    /// A page starts loading: put newer copies back before it can read its storage.
    void onReset() override { restore(); }

    const std::vector<QRLBackupInfo>& backupInfo() const { return backupInfo_; }
    void setBackupInfo(std::vector<QRLBackupInfo> pairs) { backupInfo_ = std::move(pairs); }
    /// The lock every backup and restore of this plugin holds while it copies.
    const std::shared_ptr<std::mutex>& backupLock() const { return lock_; }

    /// Nothing in the system sets or reads it; kept for plugins that extend this one.
    std::weak_ptr<Platform::WebViewDelegate> webviewDelegate;

    // --- Class operations ----------------------------------------------------------------------
    /// The three pairs, in order: "localStorage database", "websql main database" and "websql
    /// databases" (a folder), named in `targetDir` and `backupDir` by the layout the flags say.
    static std::vector<QRLBackupInfo> createBackupInfoWithTargetDir(const std::string& targetDir,
                                                                    const std::string& backupDir,
                                                                    bool targetDirNests,
                                                                    bool backupDirNests,
                                                                    bool rename);
    /// The plugin's pairs: the engine's files of the bundle's pages and their copies in
    /// Documents/Backups, which is made and marked for the device backup (included for cloud,
    /// excluded otherwise). A pair whose engine file is not known yet has an empty original.
    static std::vector<QRLBackupInfo> createBackupInfoWithCloudBackup(bool cloudBackup);
    /// Marks the item of the file URL as excluded from (skip) or included in the device backup;
    /// a failure logs "Error excluding %@ from backup %@". Whether it succeeded.
    static bool addSkipBackupAttributeToItemAtURL(const Platform::URL& url, bool skip);
    /// Copies `source` (a file or folder) to `to`, replacing what is there, keeping modification
    /// dates; databases are copied with the engine's online backup, their logs never alone, and
    /// a database put in place loses the stale logs of the one it replaced. On any failure the
    /// previous content of `to` stays (or `to` stays absent) and nothing is left beside it.
    static bool copyFrom(const std::string& source, const std::string& to,
                         Platform::FileErrorOut error = nullptr);

    /// Runs once per view load: repairs stale storage paths, then moves legacy copies.
    static void fixupDatabaseLocationsWithBackupType(const std::string& backupType);
    /// Rewrites the storage paths in the application's settings store that point outside the
    /// container, through the standard store, and logs "Fix applied for database locations?: %@".
    static void verifyAndFixDatabaseLocations();
    /// For "WebKitLocalStorageDatabasePathPreferenceKey" and "WebDatabaseDirectory" in
    /// `appPlistDict` that lie outside the container `bundlePath`: the container's
    /// "Library/Caches" when that folder exists, else its "Library/WebKit". True when any changed.
    static bool verifyAndFixDatabaseLocationsWithAppPlistDict(QRLValue& appPlistDict,
                                                              const std::string& bundlePath);
    /// Brings copies of older layouts back into the engine when newer, removes them, and stores
    /// "WebKitStoreWebDataForBackup" (true exactly for "cloud").
    static void restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType);

  private:
    /// Fills in the engine's files where the pairs do not know them yet. Before a restore with a
    /// copy to put back it may wait for the engine to name them (at most once per process).
    void locateEngineStorage(bool forRestore);

    std::vector<QRLBackupInfo> backupInfo_;
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();  // shared with work
};
