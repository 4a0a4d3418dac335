// The web-storage backup with the real engine: the quorvel program runs one bundle several times
// on one sandbox. Each run's page reads what localStorage and IndexedDB hold, then writes; the
// backup at termination copies the engine's live databases, and a later run whose engine files
// are gone gets them back before the page reads them. Program runs, not reloads: a copy can only
// go back before the engine has opened the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Foundation/PropertyListSerialization.h"
#include "Platform/Foundation/SQLiteConnection.h"
#include "Platform/Foundation/SQLiteStatement.h"
#include "Platform/Gtk/GtkWebEngine.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentifier = "org.quorvel.webstoragetest";

void writeBundle(const fs::path& bundle, const std::string& backupType) {
    fs::create_directories(bundle / "www");
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  bundle / "www" / "quorvel.js", fs::copy_options::overwrite_existing);
    std::ofstream(bundle / "config.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<widget id="org.quorvel.webstoragetest" version="1.0.0">
    <content src="index.html" />
    <preference name="BackupWebStorage" value=")"
                                         << backupType << R"(" />
    <feature name="Console"><param name="ios-package" value="QRLLogger" /></feature>
</widget>)";
    std::ofstream(bundle / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.quorvel.webstoragetest</string>
</dict></plist>)";
    // Reads the launch counter and the record of the last launch, prints both, then writes the
    // next ones.
    std::ofstream(bundle / "www" / "index.html") << R"(<!DOCTYPE html>
<html><head><script src="quorvel.js"></script><script>
function print(text) {
    quorvel.exec(null, null, 'Console', 'logLevel', ['LOG', 'STORAGE ' + text]);
}
document.addEventListener('deviceready', function () {
    var launches = localStorage.getItem('launches');
    localStorage.setItem('launches', String(Number(launches || 0) + 1));
    var request = indexedDB.open('launches', 1);
    request.onupgradeneeded = function () { request.result.createObjectStore('records'); };
    request.onerror = function () { print('error ' + request.error); };
    request.onsuccess = function () {
        var store = request.result.transaction('records', 'readwrite').objectStore('records');
        var read = store.get('last');
        read.onsuccess = function () {
            var record = read.result === undefined ? null : read.result;
            store.put('launch ' + (Number(launches || 0) + 1), 'last').onsuccess = function () {
                print('launches=' + JSON.stringify(launches) + ' record=' + JSON.stringify(record));
            };
        };
    };
});
</script></head><body></body></html>)";
}

class LocalStorageEngineTest : public ::testing::Test {
  protected:
    fs::path sandbox() const { return fs::path(folder_.path()) / "sandbox"; }
    fs::path backups() const { return sandbox() / "Documents" / "Backups"; }

    testing_support::ProgramRun run(const std::string& backupType) {
        const fs::path bundle = fs::path(folder_.path()) / "WebStorageTest";
        writeBundle(bundle, backupType);
        auto result =
            testing_support::runQuorvel({"run", "--headless", "--timeout", "5", "--sandbox",
                                         sandbox().string(), bundle.string()},
                                        90, /*withoutDisplay=*/true);
        EXPECT_EQ(result.status, 0) << result.err;
        return result;
    }

    /// The engine's folder of the bundle pages' storage, named with the salt it wrote.
    fs::path originFolder() const {
        const fs::path storage = sandbox() / "Library" / "WebKit" / "storage";
        std::ifstream in(storage / "salt", std::ios::binary);
        const std::vector<std::uint8_t> salt{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
        EXPECT_EQ(salt.size(), 8u);
        const std::string name = Platform::GtkWebEngine::storageNameForOrigin("file://", salt);
        return storage / name / name;
    }

    void deleteEngineStorage() const {
        const fs::path origin = originFolder();
        ASSERT_TRUE(fs::exists(origin / "LocalStorage" / "localstorage.sqlite3")) << origin;
        ASSERT_TRUE(fs::is_directory(origin / "IndexedDB")) << origin;
        fs::remove_all(origin / "LocalStorage");
        fs::remove_all(origin / "IndexedDB");
    }

    Platform::Testing::TemporaryDirectory folder_;
};

/// The text the page printed after "STORAGE ", or empty.
std::string printed(const std::string& err) {
    const auto at = err.find("STORAGE ");
    if (at == std::string::npos) return {};
    const auto from = at + 8;
    return err.substr(from, err.find('\n', from) - from);
}

/// A copy of the database file to look into: opening a database in write-ahead-log mode makes
/// logs beside it, which would make the backup itself look newer.
fs::path inspectionCopy(const fs::path& database, const fs::path& scratch) {
    const fs::path copy = scratch / ("inspect-" + database.filename().string());
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix, ec);
    fs::copy_file(database, copy, ec);
    return copy;
}

/// The localStorage value of `key` in the database file; the engine keeps values as UTF-16.
std::u16string localStorageValue(const fs::path& database, const std::string& key,
                                 const fs::path& scratch) {
    if (!fs::exists(database)) return u"(no database)";
    auto connection = Platform::SQLiteConnection::open(inspectionCopy(database, scratch).string());
    if (!connection) return u"(no database)";
    Platform::SQLiteStatement statement;
    if (connection->prepare("SELECT value FROM ItemTable WHERE key = '" + key + "'", statement) !=
            Platform::kSQLiteOK ||
        statement.step() != Platform::kSQLiteRow)
        return u"(no value)";
    const auto bytes = statement.columnBlob(0);
    std::u16string value;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        value += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return value;
}

/// Every IndexedDB database file in the folder.
std::vector<fs::path> indexedDatabases(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == "IndexedDB.sqlite3") found.push_back(it->path());
    return found;
}

TEST_F(LocalStorageEngineTest, StorageSurvivesTheLossOfTheEngineFilesAcrossRuns) {
    // Run 1 starts empty and writes; its termination backs the live databases up.
    auto first = run("local");
    EXPECT_EQ(printed(first.err), "launches=null record=null") << first.err;
    EXPECT_EQ(localStorageValue(backups() / "localstorage.appdata.db", "launches", folder_.path()),
              u"1");
    const auto copies = indexedDatabases(backups() / "websqldbs.appdata.db");
    ASSERT_EQ(copies.size(), 1u) << first.err;
    {
        auto connection =
            Platform::SQLiteConnection::open(inspectionCopy(copies[0], folder_.path()).string());
        ASSERT_TRUE(connection);
        Platform::SQLiteStatement statement;
        ASSERT_EQ(connection->prepare("SELECT name FROM ObjectStoreInfo", statement),
                  Platform::kSQLiteOK);
        ASSERT_EQ(statement.step(), Platform::kSQLiteRow);
        EXPECT_EQ(statement.columnText(0), "records");
    }

    // Run 2 finds the engine's files gone: the copies go back before the page reads.
    deleteEngineStorage();
    auto second = run("local");
    EXPECT_EQ(printed(second.err), "launches=\"1\" record=\"launch 1\"") << second.err;
    EXPECT_NE(second.err.find("Restored: localStorage database"), std::string::npos);
    EXPECT_NE(second.err.find("Restored: websql databases"), std::string::npos);

    // Run 3: the engine's files are as new as their copies, so nothing is restored.
    auto third = run("local");
    EXPECT_EQ(printed(third.err), "launches=\"2\" record=\"launch 2\"") << third.err;
    EXPECT_EQ(third.err.find("Restored:"), std::string::npos) << third.err;
    EXPECT_EQ(localStorageValue(backups() / "localstorage.appdata.db", "launches", folder_.path()),
              u"3");

    // Switching to "cloud": no plugin; the local copies move back into the engine once.
    deleteEngineStorage();
    auto cloud = run("cloud");
    EXPECT_EQ(printed(cloud.err), "launches=\"3\" record=\"launch 3\"") << cloud.err;
    EXPECT_NE(cloud.err.find("Restoring old webstorage backup. From: '" +
                             (backups() / "localstorage.appdata.db").string() + "'"),
              std::string::npos)
        << cloud.err;
    EXPECT_EQ(cloud.err.find("Restored:"), std::string::npos);
    // Nothing backs up at the cloud run's termination: the folder stays empty.
    EXPECT_TRUE(fs::is_empty(backups()));
    const auto settings = Platform::PropertyListSerialization::propertyListWithContentsOfFile(
        (sandbox() / "Library" / "Preferences" / (std::string(kIdentifier) + ".plist")).string());
    ASSERT_TRUE(settings);
    EXPECT_EQ((*settings)["WebKitStoreWebDataForBackup"], true);
}

TEST_F(LocalStorageEngineTest, StorageComesBackWhenTheWholeDataFolderIsLost) {
    auto first = run("local");
    EXPECT_EQ(printed(first.err), "launches=null record=null") << first.err;
    // Without the salt the engine's folder names are unknown until its network process has
    // started again with the page load; the restore waits for that.
    fs::remove_all(sandbox() / "Library" / "WebKit");
    auto second = run("local");
    EXPECT_EQ(printed(second.err), "launches=\"1\" record=\"launch 1\"") << second.err;
    EXPECT_NE(second.err.find("Restored: localStorage database"), std::string::npos);
}

}  // namespace
