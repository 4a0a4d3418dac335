// The web-storage backup against real files in a temporary sandbox: which side of a pair is
// newer, the pair tables, safe copies (databases with their logs, a failure half way), the
// plugin's reports, when it backs up, the repair of stale storage paths and the legacy move.
#include "QuorvelLib/Classes/QRLLocalStorage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/PropertyListSerialization.h"
#include "Platform/Foundation/SQLiteConnection.h"
#include "Platform/Foundation/SQLiteStatement.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/WebEngine.h"
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"
#include "QuorvelLib/Classes/QRLViewController.h"
#include "support/FileContents.h"
#include "support/RecordingCommandDelegate.h"
#include "support/RecordingWebView.h"
#include "support/TestBundle.h"

namespace fs = std::filesystem;

namespace {

using Platform::Testing::LogCapture;
using testing_support::readFile;
using testing_support::writeFile;

/// A test double of the web engine that keeps the bundle's storage in fixed folders below
/// `root`, as the real engine does below its data folder.
class StorageFoldersEngine : public Platform::WebEngine {
  public:
    // The root passed in has to be the folder the tests write to. The fixture passes the same path
    // that its `engineFolder()` builds, and the two must change together.
    explicit StorageFoldersEngine(std::string root) : root_(std::move(root)) {}
    std::string defaultUserAgent() override { return "StorageFoldersEngine"; }
    // There is no web view to hand out, so a test that needs one has to supply it, as the
    // controller test does through `setWebView`.
    std::shared_ptr<Platform::WebView> createWebView() override { return nullptr; }
    std::optional<WebStorageFolders> webStorageFolders(const std::string& origin) const override {
        if (origin != "file://") return std::nullopt;
        return WebStorageFolders{root_ + "/LocalStorage/localstorage.sqlite3",
                                 root_ + "/IndexedDB"};
    }

  private:
    std::string root_;
};

// Dates are set by hand so that comparisons don't depend on how fast a test runs or how finely the
// file system keeps time. Access and modification time get the same whole second. Files that are
// not dated this way carry the current time and are newer than the small dates used here. A failed
// assertion leaves this helper but not the calling test.
void setDate(const std::string& path, double seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// Writes `text` at `path` (folders made) dated `seconds`.
void writeAt(const std::string& path, const std::string& text, double seconds) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, text);
    // The date comes last because writing the contents sets the modification time to now.
    setDate(path, seconds);
}

/// A database in write-ahead-log mode with one row (value `value`) that stays only in its log
/// while `connection` is open.
std::unique_ptr<Platform::SQLiteConnection> openLiveDatabase(const std::string& path,
                                                             const std::string& value) {
    fs::create_directories(fs::path(path).parent_path());
    auto connection = Platform::SQLiteConnection::open(path);
    EXPECT_TRUE(connection);
    // Switching to the log comes before the table is made, so the table goes through the log too.
    // Without `wal_autocheckpoint=0` SQLite could move the log into the main file by itself after
    // enough pages. Closing the last connection still does that and removes the log, so callers
    // must hold the returned pointer for as long as they need the log.
    EXPECT_EQ(connection->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                               "CREATE TABLE ItemTable (key TEXT, value TEXT);"),
              Platform::kSQLiteOK);
    // `value` is pasted into the SQL text as it is, so it must not contain a single quote.
    EXPECT_EQ(connection->exec("INSERT INTO ItemTable VALUES ('k', '" + value + "')"),
              Platform::kSQLiteOK);
    return connection;
}

/// The value of the row 'k' in the database at `path`, empty when there is none.
std::string storedValue(const std::string& path) {
    // This opens the database itself, not a copy, so in write-ahead-log mode logs can appear
    // beside it during the call. Tests that check for leftover logs of a restore do so before
    // calling this. An empty result can mean a failed open, a missing table, a missing row or an
    // empty value.
    auto connection = Platform::SQLiteConnection::open(path);
    if (!connection) return {};
    // Declared after the connection and therefore destroyed before it: SQLite does not fully close
    // a connection that still has open statements.
    Platform::SQLiteStatement statement;
    if (connection->prepare("SELECT value FROM ItemTable WHERE key = 'k'", statement) !=
            Platform::kSQLiteOK ||
        statement.step() != Platform::kSQLiteRow)
        return {};
    return std::string(statement.columnText(0).value_or(""));
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted to be comparable with a
    // literal list. Subfolders are listed by name but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own sandbox, bundle, engine and delegate. The path helpers give absolute
// paths below the sandbox root and create nothing.
class LocalStorageTest : public ::testing::Test {
  protected:
    std::string path(const std::string& relative) const { return sandbox_.root() + "/" + relative; }
    std::string engineFolder() const { return path("Library/WebKit/storage/O/O"); }
    std::string localStorageFile() const {
        return engineFolder() + "/LocalStorage/localstorage.sqlite3";
    }
    std::string backups() const { return path("Documents/Backups"); }

    /// A plugin linked to `delegate_`, initialised with "BackupWebStorage" = `type`.
    std::shared_ptr<QRLLocalStorage> makePlugin(const std::string& type) {
        // Settings and delegate are in place before `pluginInitialize` runs. The key is in lower
        // case here, although the preference in a config file is written "BackupWebStorage". The
        // delegate is shared within a test, so a second call replaces the settings for the first
        // plugin's delegate too.
        delegate_->setSettings(QRLValue{{"backupwebstorage", type}});
        auto plugin = std::make_shared<QRLLocalStorage>();
        plugin->initWithWebView(nullptr);
        plugin->setCommandDelegate(delegate_);
        plugin->pluginInitialize();
        return plugin;
    }

    // Must stay above `engine_`, whose initialiser asks this member for its root; members are
    // built in the order of their declaration.
    Platform::Testing::TemporarySandbox sandbox_;
    testing_support::TestBundle bundle_;
    Platform::ScopedService<Platform::WebEngine> engine_{
        Platform::WebEngine::slot(),
        std::make_shared<StorageFoldersEngine>(sandbox_.root() + "/Library/WebKit/storage/O/O")};
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate_ =
        std::make_shared<testing_support::RecordingCommandDelegate>();
};

// --- Which side is newer ------------------------------------------------------------------------
struct ComparisonCase {
    const char* name;
    // An empty list creates nothing, which is how a case says that its side is absent. For a
    // single file the relative path is "" and is not used.
    std::vector<std::pair<const char*, double>> a;  // files below A (relative path, date)
    std::vector<std::pair<const char*, double>> b;
    bool folders;  // A and B are folders holding the files; else A and B are the one file
    // The answer to "is A newer than B?", which is also whether a pair with A as its original
    // should be backed up.
    bool expected;
};

TEST_F(LocalStorageTest, ItemComparisonFollowsTheDatesOfFilesAndFoldersAndAbsence) {
    // Equal dates count as not newer, so an unchanged pair is not copied again. Among folders one
    // file is enough: with x at 100 on both sides, d/y at 300 against 200 makes A newer. A file
    // that B lacks also does, even with the old date 50, below the 100 of B's only file.
    const std::vector<ComparisonCase> cases = {
        {"A newer", {{"", 200}}, {{"", 100}}, false, true},
        {"A older", {{"", 100}}, {{"", 200}}, false, false},
        {"equal dates", {{"", 100}}, {{"", 100}}, false, false},
        {"B absent", {{"", 100}}, {}, false, true},
        {"A absent", {}, {{"", 100}}, false, false},
        {"both absent", {}, {}, false, false},
        {"one file below A newer",
         {{"x", 100}, {"d/y", 300}},
         {{"x", 100}, {"d/y", 200}},
         true,
         true},
        {"every file equal", {{"x", 100}, {"d/y", 200}}, {{"x", 100}, {"d/y", 200}}, true, false},
        {"a file B lacks", {{"x", 100}, {"new", 50}}, {{"x", 100}}, true, true},
        {"B's files newer", {{"x", 100}}, {{"x", 200}}, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = path("cmp" + std::to_string(n) + "/a");
        // The counter moves on at its second use, so both sides of a case share a number and the
        // next case starts in a fresh folder. Files left from an earlier case would otherwise make
        // an absent side look present.
        const std::string b = path("cmp" + std::to_string(n++) + "/b");
        for (const auto& [relative, date] : c.a)
            writeAt(c.folders ? a + "/" + relative : a, "a", date);
        for (const auto& [relative, date] : c.b)
            writeAt(c.folders ? b + "/" + relative : b, "b", date);
        EXPECT_EQ(QRLBackupInfo::item(a, b), c.expected);
        // A is the original and B the backup, so backing up asks the same question as the direct
        // comparison above.
        const QRLBackupInfo pair(a, b, "pair");
        EXPECT_EQ(pair.shouldBackup(), c.expected);
    }
}

TEST_F(LocalStorageTest, ADatabaseIsAsNewAsItsLogAndItsLogsAreNeverComparedAlone) {
    // The connection is held to the end of the test because closing it would remove the log whose
    // date is being compared.
    const auto connection = openLiveDatabase(path("engine/db.sqlite3"), "v");
    const std::string original = path("engine/db.sqlite3");
    const std::string copy = path("copy/db.sqlite3");
    setDate(original, 100);
    // The main file alone (100) would be older than the copy (200). With the log at 300 the
    // original wins, and the reverse comparison, 200 against 300, is false.
    setDate(original + "-wal", 300);
    writeAt(copy, "copy", 200);
    EXPECT_TRUE(QRLBackupInfo::file(original, copy));  // the log's date counts
    EXPECT_FALSE(QRLBackupInfo::file(copy, original));

    // In folders the logs are part of their database: a newer log alone changes nothing when
    // the database's own date is old, because only the database is walked.
    fs::create_directories(path("copy-folder"));
    fs::copy_file(original, path("copy-folder/db.sqlite3"));
    // The fresh copy would carry the current time, so it is dated too. Even counting the log's
    // 300, the engine's database is older than 400. The copy folder has no logs, so if logs were
    // walked as files of their own, they would count as files the other side lacks and make the
    // engine's folder newer.
    setDate(path("copy-folder/db.sqlite3"), 400);
    EXPECT_FALSE(QRLBackupInfo::item(path("engine"), path("copy-folder")));
}

// --- The pair tables
// ------------------------------------------------------------------------------
TEST_F(LocalStorageTest, PairTableNamesFollowTheNestingAndRenameFlags) {
    struct Case {
        // The two nesting flags put "WebKit/LocalStorage" into the path of their own side only.
        // `rename` changes the file names on the backup side and leaves the originals alone:
        // "T/file__0.localstorage" pairs with "B/localstorage.appdata.db" when it is set, and with
        // "B/file__0.localstorage" when it is not.
        bool targetNests, backupNests, rename;
        std::array<const char*, 3> originals, backups;
    };
    const std::vector<Case> cases = {
        {false,
         false,
         true,
         {"T/file__0.localstorage", "T/Databases.db", "T/file__0"},
         {"B/localstorage.appdata.db", "B/websqlmain.appdata.db", "B/websqldbs.appdata.db"}},
        {true,
         false,
         false,
         {"T/WebKit/LocalStorage/file__0.localstorage", "T/WebKit/LocalStorage/Databases.db",
          "T/WebKit/LocalStorage/file__0"},
         {"B/file__0.localstorage", "B/Databases.db", "B/file__0"}},
        {false,
         true,
         false,
         {"T/file__0.localstorage", "T/Databases.db", "T/file__0"},
         {"B/WebKit/LocalStorage/file__0.localstorage", "B/WebKit/LocalStorage/Databases.db",
          "B/WebKit/LocalStorage/file__0"}},
        {true,
         true,
         true,
         {"T/WebKit/LocalStorage/file__0.localstorage", "T/WebKit/LocalStorage/Databases.db",
          "T/WebKit/LocalStorage/file__0"},
         {"B/WebKit/LocalStorage/localstorage.appdata.db",
          "B/WebKit/LocalStorage/websqlmain.appdata.db",
          "B/WebKit/LocalStorage/websqldbs.appdata.db"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.targetNests << c.backupNests << c.rename);
        const auto pairs = QRLLocalStorage::createBackupInfoWithTargetDir("T", "B", c.targetNests,
                                                                          c.backupNests, c.rename);
        ASSERT_EQ(pairs.size(), 3u);
        // The order is part of the result: labels, originals and backups are matched by index.
        const std::array<const char*, 3> labels = {"localStorage database", "websql main database",
                                                   "websql databases"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(pairs[i].label, labels[i]);
            EXPECT_EQ(pairs[i].original, c.originals[i]);
            EXPECT_EQ(pairs[i].backup, c.backups[i]);
        }
    }
}

TEST_F(LocalStorageTest, PluginPairsAreTheEngineFilesAndTheirCopiesInDocumentsBackups) {
    const auto pairs = QRLLocalStorage::createBackupInfoWithCloudBackup(false);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].original, localStorageFile());
    EXPECT_EQ(pairs[0].backup, backups() + "/localstorage.appdata.db");
    EXPECT_EQ(pairs[1].original, path("Library/Caches/Databases.db"));
    EXPECT_EQ(pairs[1].backup, backups() + "/websqlmain.appdata.db");
    EXPECT_EQ(pairs[2].original, engineFolder() + "/IndexedDB");
    EXPECT_EQ(pairs[2].backup, backups() + "/websqldbs.appdata.db");
}

TEST_F(LocalStorageTest, BackupsFolderIsExcludedFromDeviceBackupOnlyForLocal) {
    makePlugin("local");
    EXPECT_TRUE(Platform::ExcludeFromBackup::isExcluded(backups()));
    // This second plugin works on the folder the first one has already marked, so it has to take
    // the mark away; merely not setting it would fail here.
    makePlugin("cloud");
    EXPECT_FALSE(Platform::ExcludeFromBackup::isExcluded(backups()));
}

TEST(GtkWebEngineStorageTest, OriginFolderNameIsTheUnpaddedUrlSafeDigestOfOriginAndSalt) {
    // The salt is fixed so that the name is too. It has eight bytes, the same size the test with
    // the real engine expects of the salt file.
    const std::array<std::uint8_t, 8> salt = {0x40, 0xd7, 0x55, 0x62, 0xb9, 0x60, 0x87, 0xb8};
    EXPECT_EQ(Platform::GtkWebEngine::storageNameForOrigin("file://", salt),
              "xL1hnMPNDXNWM-D85_fkneXa7vWtpGfsaF2HURxVjSU");
}

// --- Safe copies ---------------------------------------------------------------------------------
TEST_F(LocalStorageTest, MissingSourceIsAnErrorAndLeavesTheDestinationUntouched) {
    writeAt(path("dest"), "previous", 100);
    // Starts empty, so a value found later can only have come from the copy.
    std::optional<Platform::PlatformError> error;
    EXPECT_FALSE(QRLLocalStorage::copyFrom(path("missing"), path("dest"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "kQRLLocalStorageErrorDomain");
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), path("missing") + " file does not exist.");
    EXPECT_EQ(readFile(path("dest")), "previous");
}

TEST_F(LocalStorageTest, FailedFolderCopyPutsThePreviousDestinationBackAndLeavesNoStrayCopies) {
    // A FIFO cannot be copied: the copy gets as far as making folders and copying the file
    // beside it, then fails.
    writeAt(path("source/a.txt"), "new a", 100);
    ASSERT_EQ(::mkfifo(path("source/pipe").c_str(), 0600), 0);
    // This file exists only in the destination. Finding it again afterwards shows that the old
    // folder came back whole and was not merged with the half-made copy.
    writeAt(path("dest/old/b.txt"), "old b", 50);
    writeAt(path("dest/a.txt"), "old a", 50);

    std::optional<Platform::PlatformError> error;
    EXPECT_FALSE(QRLLocalStorage::copyFrom(path("source"), path("dest"), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("pipe"), std::string::npos);
    EXPECT_EQ(readFile(path("dest/a.txt")), "old a");
    EXPECT_EQ(readFile(path("dest/old/b.txt")), "old b");
    // Documents, Library and tmp belong to the sandbox; the test made the other two. A temporary
    // or set-aside folder left beside the destination would show up as an extra name.
    EXPECT_EQ(namesIn(sandbox_.root()),
              (std::vector<std::string>{"Documents", "Library", "dest", "source", "tmp"}));
    EXPECT_TRUE(fs::is_empty(path("tmp")));
}

// The length 16 is given because the header ends in a zero byte, at which a plain C string would
// stop. With 4080 filler bytes the file is 4096 long. The header marks it as a database, unlike
// the plain text that other tests store under database names and that is copied as it is.
TEST_F(LocalStorageTest, DatabaseThatCannotBeReadFailsTheCopyAndKeepsTheDestination) {
    // The SQLite header followed by garbage, with a log beside it: the online backup must fail.
    writeAt(path("broken.db"), std::string("SQLite format 3\0", 16) + std::string(4080, 'x'), 100);
    writeAt(path("broken.db-wal"), std::string(64, 'y'), 100);
    writeAt(path("copies/broken.db"), "previous", 50);
    std::optional<Platform::PlatformError> error;
    EXPECT_FALSE(QRLLocalStorage::copyFrom(path("broken.db"), path("copies/broken.db"), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("could not be copied"), std::string::npos);
    EXPECT_EQ(readFile(path("copies/broken.db")), "previous");
    EXPECT_EQ(namesIn(path("copies")), std::vector<std::string>{"broken.db"});
}

TEST_F(LocalStorageTest, LiveDatabaseIsCopiedWholeWithWhatOnlyItsLogHolds) {
    const std::string original = localStorageFile();
    const auto connection = openLiveDatabase(original, "written this run");
    // Checks the setup: with an empty log, a plain copy of the main file would pass too and the
    // test would prove nothing.
    ASSERT_GT(fs::file_size(original + "-wal"), 0u);
    const std::string copy = backups() + "/localstorage.appdata.db";

    ASSERT_TRUE(QRLLocalStorage::copyFrom(original, copy));
    EXPECT_EQ(storedValue(copy), "written this run");
    EXPECT_EQ(namesIn(backups()), std::vector<std::string>{"localstorage.appdata.db"});
    // The copy carries the database's date, log included: neither side is newer now.
    const QRLBackupInfo pair(original, copy, "localStorage database");
    // Both questions being answered with no means that the dates are equal, since a difference
    // either way would make one side newer. Without this, every later start or suspend would copy
    // again.
    EXPECT_FALSE(pair.shouldBackup());
    EXPECT_FALSE(pair.shouldRestore());
    // The live database's files are as they were: its log still holds the row.
    EXPECT_GT(fs::file_size(original + "-wal"), 0u);
}

TEST_F(LocalStorageTest, RestoredDatabaseLosesTheStaleLogsOfTheOneItReplaced) {
    const std::string backupCopy = path("saved.db");
    {
        // The connection lives just for this block. Closing it moves the row from the log into the
        // main file, so the backup is complete without a log.
        const auto connection = openLiveDatabase(backupCopy, "saved");
    }  // closed: everything is in the main file
    const std::string original = localStorageFile();
    auto stale = openLiveDatabase(original, "stale");
    // The log has to be saved while the connection is open, because closing it on the next line
    // removes the file. Putting it back afterwards gives the leftover that a clean close would
    // never leave.
    fs::copy_file(original + "-wal", path("stale-wal"));
    stale.reset();
    // What a crashed engine leaves: an old database with a log beside it.
    fs::copy_file(path("stale-wal"), original + "-wal", fs::copy_options::overwrite_existing);

    ASSERT_TRUE(QRLLocalStorage::copyFrom(backupCopy, original));
    // SQLite could apply a leftover log to the restored file and bring old pages back. Both checks
    // come before `storedValue`, since opening the database may create these files again.
    EXPECT_FALSE(fs::exists(original + "-wal"));
    EXPECT_FALSE(fs::exists(original + "-shm"));
    EXPECT_EQ(storedValue(original), "saved");
}

// --- The plugin
// -------------------------------------------------------------------------------------
TEST_F(LocalStorageTest, EachPairIsReportedOnItsOwnInBothDirections) {
    for (const bool backingUp : {true, false}) {
        SCOPED_TRACE(backingUp ? "backup" : "restore");
        // A folder per direction, so the restore pass does not find files of the backup pass.
        const std::string folder = backingUp ? "b" : "r";
        auto delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
        // This plugin is not initialised. `setBackupInfo` hands it the pairs directly, so the test
        // controls both paths of each.
        auto plugin = std::make_shared<QRLLocalStorage>();
        plugin->setCommandDelegate(delegate);
        // The first pair's copy cannot be made: its destination folder would have to be a file.
        writeAt(path(folder + "/blocker"), "a file", 100);
        writeAt(path(folder + "/first"), "first", 100);
        writeAt(path(folder + "/second"), "second", 100);
        const std::string blocked = path(folder + "/blocker/first");
        const std::string second = path(folder + "/copies/second");
        // Restoring copies from backup to original, so the two paths swap roles. In both
        // directions "first" is the source with a blocked destination and "second" is copied into
        // a folder that does not exist yet. The missing destination is what makes the existing
        // side count as newer.
        plugin->setBackupInfo(
            backingUp
                ? std::vector<QRLBackupInfo>{{path(folder + "/first"), blocked, "first pair"},
                                             {path(folder + "/second"), second, "second pair"}}
                : std::vector<QRLBackupInfo>{{blocked, path(folder + "/first"), "first pair"},
                                             {second, path(folder + "/second"), "second pair"}});
        LogCapture log;
        const auto command = testing_support::makeCommand("cb1", "QRLLocalStorage",
                                                          backingUp ? "backup" : "restore");
        if (backingUp) {
            plugin->backup(command);
        } else {
            plugin->restore(command);
        }

        const auto results = delegate->results();
        // Two results for one command: the failure of the first pair neither stops the second nor
        // hides its success.
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].status, static_cast<std::int32_t>(QRLResultStatus::ERROR));
        EXPECT_EQ(results[0].callbackId, "cb1");
        ASSERT_TRUE(results[0].message && results[0].message->is_string());
        // Only the start is compared, because the rest is the text of the underlying error.
        EXPECT_TRUE(results[0].message->get<std::string>().starts_with(
            std::string("Error in QRLLocalStorage (first pair) ") +
            (backingUp ? "backup: " : "restore: ")));
        EXPECT_EQ(results[1].status, static_cast<std::int32_t>(QRLResultStatus::OK));
        const std::string done = backingUp ? "Backed up: second pair" : "Restored: second pair";
        EXPECT_EQ(results[1].message, QRLValue(done));
        EXPECT_EQ(log.count(done), 1u);
        EXPECT_EQ(readFile(second), "second");
    }
}

TEST_F(LocalStorageTest, ResignBacksUpAtOnceWhenTheAppExitsOnSuspendElseInTheBackground) {
    for (const bool exitsOnSuspend : {true, false}) {
        SCOPED_TRACE(exitsOnSuspend);
        bundle_.writeInfoPlist(QRLValue{{"UIApplicationExitsOnSuspend", exitsOnSuspend}});
        // Removes the copy of the previous pass. It would otherwise satisfy the check in the
        // second pass even if no backup ran.
        fs::remove_all(backups());
        writeAt(localStorageFile(), "page data", 100);
        auto plugin = makePlugin("local");
        plugin->onResignActive();
        if (exitsOnSuspend) {
            // Read straight after the call with no waiting, so the copy must have been finished
            // before `onResignActive` returned.
            EXPECT_EQ(readFile(backups() + "/localstorage.appdata.db"), "page data");
        } else {
            // The work holds what it needs, not the plugin: it finishes after the plugin is gone.
            plugin.reset();
            Platform::GlobalQueue::shared().waitIdle();
            EXPECT_EQ(readFile(backups() + "/localstorage.appdata.db"), "page data");
        }
    }
}

TEST_F(LocalStorageTest, BackupsOfResignAndTerminationWaitForARunningCopy) {
    writeAt(localStorageFile(), "page data", 100);
    auto plugin = makePlugin("local");
    const std::string copy = backups() + "/localstorage.appdata.db";
    {
        // A copy of this plugin is running (the test holds its lock): termination's two backups
        // wait for it rather than copying over the same files at the same time.
        std::lock_guard running(*plugin->backupLock());
        // Both calls must return while this same thread holds the lock. If either did its copy
        // here and waited for the lock, the test would hang.
        plugin->onResignActive();
        plugin->onAppTerminate();
        // Gives a backup that ignores the lock time to show itself. A slow machine can make this
        // check less strict but cannot make it fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(copy));
    }
    // Stands outside the block on purpose: the queued work needs the lock, so waiting for it while
    // holding the lock would never end.
    Platform::GlobalQueue::shared().waitIdle();
    EXPECT_EQ(readFile(copy), "page data");
    EXPECT_EQ(namesIn(backups()), std::vector<std::string>{"localstorage.appdata.db"});
}

TEST_F(LocalStorageTest, PageStartRestoresNewerCopiesOnce) {
    auto plugin = makePlugin("local");
    writeAt(backups() + "/localstorage.appdata.db", "saved", 200);
    // The engine has no IndexedDB folder yet, so this copy is restored because its counterpart is
    // absent; the localStorage copy is restored because 200 is later than 100.
    writeAt(backups() + "/websqldbs.appdata.db/1/IndexedDB.sqlite3", "idb", 200);
    writeAt(localStorageFile(), "older", 100);
    LogCapture log;
    plugin->onReset();
    EXPECT_EQ(readFile(localStorageFile()), "saved");
    EXPECT_EQ(readFile(engineFolder() + "/IndexedDB/1/IndexedDB.sqlite3"), "idb");
    EXPECT_EQ(log.count("Restored: localStorage database"), 1u);
    EXPECT_EQ(log.count("Restored: websql databases"), 1u);
    EXPECT_FALSE(plugin->shouldRestore());
    EXPECT_FALSE(plugin->shouldBackup());
    // Clears the messages of the first reset so that the count below covers the second one alone.
    // The restored files carry their copies' dates, so nothing is newer any more.
    log.clear();
    plugin->onReset();
    EXPECT_EQ(log.countContaining("Restored:"), 0u);
}

// --- Stale storage paths ------------------------------------------------------------------------
TEST_F(LocalStorageTest, StoragePathsOutsideTheContainerPointIntoIt) {
    Platform::Testing::TemporaryDirectory container;
    const std::string c = container.path();
    struct Case {
        const char* name;
        // Decides the new folder for an outside path: Library/Caches when it exists, otherwise
        // Library/WebKit. A path already inside the container stays as it is, even when it names
        // WebKit while Caches exists.
        bool cachesExists;
        QRLValue dictionary;
        bool changed;
        QRLValue expected;
    };
    // In the neighbour case the path begins with the same characters as the container's, for
    // example "/tmp/c-old" beside "/tmp/c". A bare prefix comparison would take it for an inside
    // path and leave it unrepaired.
    const std::vector<Case> cases = {
        {"another container, caches present", true,
         QRLValue{{"WebDatabaseDirectory", "/old/container/Library/Caches"}, {"x", 1}}, true,
         QRLValue{{"WebDatabaseDirectory", c + "/Library/Caches"}, {"x", 1}}},
        {"another container, no caches", false,
         QRLValue{{"WebKitLocalStorageDatabasePathPreferenceKey", "/old/Library/Caches"}}, true,
         QRLValue{{"WebKitLocalStorageDatabasePathPreferenceKey", c + "/Library/WebKit"}}},
        {"a neighbour whose name starts alike", true,
         QRLValue{{"WebDatabaseDirectory", c + "-old/Library/Caches"}}, true,
         QRLValue{{"WebDatabaseDirectory", c + "/Library/Caches"}}},
        {"inside the container", true, QRLValue{{"WebDatabaseDirectory", c + "/Library/WebKit"}},
         false, QRLValue{{"WebDatabaseDirectory", c + "/Library/WebKit"}}},
        {"no keys", true, QRLValue{{"x", "y"}}, false, QRLValue{{"x", "y"}}},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        // Clears the Caches folder of an earlier case, which would otherwise decide the result of
        // the case without one.
        fs::remove_all(c + "/Library");
        if (kase.cachesExists) fs::create_directories(c + "/Library/Caches");
        // The repair edits its argument in place and reports whether it changed something, so each
        // case works on its own copy.
        QRLValue dictionary = kase.dictionary;
        EXPECT_EQ(QRLLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(dictionary, c),
                  kase.changed);
        EXPECT_EQ(dictionary, kase.expected);
    }
}

TEST_F(LocalStorageTest, SettingsFileIsRepairedThroughTheStoreAndKeepsItsOtherKeys) {
    const std::string settingsPath = Platform::UserDefaults::standardUserDefaultsPath();
    fs::create_directories(fs::path(settingsPath).parent_path());
    ASSERT_TRUE(Platform::PropertyListSerialization::writePropertyListToFile(
        QRLValue{{"WebDatabaseDirectory", "/var/mobile/Containers/Data/OLD/Library/Caches"},
                 {"QRLUUID", "kept"}},
        settingsPath, Platform::CheckedFileManager()));
    LogCapture log;
    QRLLocalStorage::verifyAndFixDatabaseLocations();
    EXPECT_EQ(log.count("Fix applied for database locations?: YES"), 1u);
    const auto stored =
        Platform::PropertyListSerialization::propertyListWithContentsOfFile(settingsPath);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["WebDatabaseDirectory"], path("Library/Caches"));
    EXPECT_EQ((*stored)["QRLUUID"], "kept");
    // A later write of the store keeps the repair.
    Platform::UserDefaults::standardUserDefaults()->setObject("x", "later");
    EXPECT_EQ(Platform::PropertyListSerialization::propertyListWithContentsOfFile(settingsPath)
                  ->at("WebDatabaseDirectory"),
              path("Library/Caches"));
}

// --- Legacy copies
// --------------------------------------------------------------------------------
TEST_F(LocalStorageTest, CloudBringsLocalCopiesBackIntoTheEngineAndRemovesThem) {
    writeAt(backups() + "/localstorage.appdata.db", "from local", 200);
    // Dated 50 against the engine's 100, so this copy is dropped and not brought back, whereas the
    // localStorage copy has no counterpart and is restored. The two log messages checked below
    // tell these outcomes apart.
    writeAt(backups() + "/websqldbs.appdata.db/1/IndexedDB.sqlite3", "old idb", 50);
    writeAt(engineFolder() + "/IndexedDB/1/IndexedDB.sqlite3", "current idb", 100);
    LogCapture log;
    QRLLocalStorage::fixupDatabaseLocationsWithBackupType("cloud");

    EXPECT_EQ(readFile(localStorageFile()), "from local");
    EXPECT_EQ(readFile(engineFolder() + "/IndexedDB/1/IndexedDB.sqlite3"), "current idb");
    // The copies go away in both cases, restored or outdated, but the Backups folder itself stays.
    EXPECT_TRUE(fs::is_empty(backups()));
    EXPECT_EQ(log.count("Restoring old webstorage backup. From: '" + backups() +
                        "/localstorage.appdata.db' To: '" + localStorageFile() + "'."),
              1u);
    EXPECT_EQ(
        log.count("Removing old webstorage backup: '" + backups() + "/websqldbs.appdata.db'."), 1u);
    EXPECT_EQ(
        Platform::UserDefaults::standardUserDefaults()->objectForKey("WebKitStoreWebDataForBackup"),
        QRLValue(true));
}

TEST_F(LocalStorageTest, LocalMovesCopiesOfTheOlderLayoutIntoCaches) {
    writeAt(path("Library/WebKit/LocalStorage/file__0.localstorage"), "older layout", 200);
    // Present to show that "local" moves the older layout's files and leaves the copies in
    // Documents/Backups alone.
    writeAt(backups() + "/localstorage.appdata.db", "the plugin's own", 200);
    QRLLocalStorage::fixupDatabaseLocationsWithBackupType("local");
    EXPECT_EQ(readFile(path("Library/Caches/file__0.localstorage")), "older layout");
    EXPECT_FALSE(fs::exists(path("Library/WebKit/LocalStorage/file__0.localstorage")));
    EXPECT_EQ(readFile(backups() + "/localstorage.appdata.db"), "the plugin's own");
    EXPECT_EQ(
        Platform::UserDefaults::standardUserDefaults()->objectForKey("WebKitStoreWebDataForBackup"),
        QRLValue(false));
}

TEST_F(LocalStorageTest, LegacyCopyThatCannotBePutBackIsKept) {
    writeAt(backups() + "/localstorage.appdata.db", "only copy", 200);
    // The engine's LocalStorage folder cannot be made: a file is in its way.
    fs::create_directories(engineFolder());
    writeAt(engineFolder() + "/LocalStorage", "in the way", 100);
    // Calls the restoring step directly. The source may be removed only once its copy has
    // succeeded; otherwise this failure would destroy the last copy of the data.
    QRLLocalStorage::restoreLegacyDatabaseLocationsWithBackupType("cloud");
    EXPECT_EQ(readFile(backups() + "/localstorage.appdata.db"), "only copy");
}

// --- The controller -----------------------------------------------------------------------------
TEST_F(LocalStorageTest, ControllerMakesThePluginForLocalOnlyAndItRestoresAtPageStart) {
    // Work posted to the main queue waits until the test runs it, so nothing happens between the
    // steps unasked.
    Platform::Testing::ScopedManualMainQueue queue;
    QRLUserAgentUtil::resetForTesting();
    for (const char* type : {"local", "cloud"}) {
        SCOPED_TRACE(type);
        bundle_.writeConfig(std::string("<preference name=\"BackupWebStorage\" value=\"") + type +
                            "\"/>");
        auto controller = QRLViewController::create<>();
        auto webView = std::make_shared<testing_support::RecordingWebView>();
        controller->setWebView(webView);
        controller->loadViewIfNeeded();
        const bool local = std::string(type) == "local";
        EXPECT_EQ(controller->pluginObjects()->count("QRLLocalStorage"), local ? 1u : 0u);
        if (local) {
            // Written after the view has loaded and the plugin exists, so the restore seen below
            // must come from the page start and not from the plugin's creation.
            writeAt(backups() + "/localstorage.appdata.db", "saved", 200);
            LogCapture log;
            controller->webViewDidStartLoad(*webView);
            EXPECT_EQ(log.count("Restored: localStorage database"), 1u);
            EXPECT_EQ(readFile(localStorageFile()), "saved");
        }
        // The controller is released first and the queue drained after it, so no work of this pass
        // is left to run into the next one.
        controller.reset();
        queue->runUntilIdle();
        QRLUserAgentUtil::resetForTesting();
    }
    // The user agent is set on the engine class, not on an object of this test, so it is cleared
    // here to keep it from reaching later tests.
    Platform::WebEngine::setUserAgent(std::nullopt);
}

}  // namespace
