#pragma once
// SQLite databases for the web content, stored in the application's sandbox. The page opens a
// database by file name in one of three locations ("docs", "libs", "nosync"), runs statements
// one at a time or in batches, on the main thread or in the background, and closes or deletes
// databases. Rows come back as JSON objects; engine failures as {"code", "message"} records with
// the Web SQL error codes.
//
// Threads: actions arrive on the main thread; the background actions run their statements on
// the command delegate's background queue. One lock per plugin object serialises all statement
// execution. `openDBs` has a small lock of its own, and every connection is shared: a close or
// delete drops the plugin's hold on it, and a statement still running keeps it alive until it
// finishes, so no connection is ever closed under a statement.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/JSONWriter.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace Platform {
class JSONWriter;
class SQLiteConnection;
class SQLiteStatement;
}  // namespace Platform

class SQLitePlugin : public QRLPlugin {
  public:
    /// Longest pattern, in bytes, that the SQL function regexp() compiles.
    static constexpr std::size_t kMaxRegexpPatternLength = 1000;

    SQLitePlugin();
    ~SQLitePlugin() override;

    std::string className() const override { return "SQLitePlugin"; }
    const ActionTable& actionTable() const override;
    /// Finds the three storage locations and checks the engine's full-text and R-tree support.
    void pluginInitialize() override;

    // Actions; each answers exactly once with the command's callback id.
    void open(const QRLInvokedUrlCommand& command);
    void close(const QRLInvokedUrlCommand& command);
    void delete_(const QRLInvokedUrlCommand& command);
    void executeSql(const QRLInvokedUrlCommand& command);
    void backgroundExecuteSql(const QRLInvokedUrlCommand& command);
    void executeSqlBatch(const QRLInvokedUrlCommand& command);
    void backgroundExecuteSqlBatch(const QRLInvokedUrlCommand& command);

    /// Full path of the database file `dbFile` in the location `atkey`; absent when the name is
    /// missing or not one plain path component ("", ".", "..", a "/" or a NUL byte in it), or
    /// the location is unknown.
    std::optional<std::string> getDBPath(const QRLValue& dbFile, const QRLValue& atkey) const;
    /// Copies the bundle's www/`dbfile` to `dbPath` when the bundle has one; failures are logged.
    void createFromResource(const std::string& dbfile, const std::string& dbPath);
    /// Runs one statement request against the database named by `dbargs`; the caller holds the
    /// statement lock. OK with {"rows", "rowsAffected"[, "insertId"]}, or ERROR.
    QRLPluginResult::Ptr executeSqlWithDict(const QRLValue& options, const QRLValue& dbargs);

    /// Binds one parameter value at the 1-based index `atIndex`.
    static void bindStatement(Platform::SQLiteStatement& statement, const QRLValue& argument,
                              int atIndex);
    /// {"code": the web error code, "message": the connection's error message}.
    static QRLValue captureSQLiteErrorFromDb(const Platform::SQLiteConnection& db);
    /// Engine result code → web error code: ERROR 5, CONSTRAINT 6, FULL 4, any other 0.
    static int mapSQLiteErrorCode(int code);
    static std::string getBlobAsBase64String(const void* data, int length);

    /// The directory of a location key ("docs", "libs", "nosync"), once initialised.
    std::optional<std::string> locationPath(const std::string& key) const;

  private:
    struct Outcome {
        bool ok = false;
        /// The JSON text of the statement result, an error record or a plain error text.
        Platform::JSONText message;
    };

    std::shared_ptr<Platform::SQLiteConnection> connectionNamed(const std::string& name) const;
    /// Runs one statement request and writes its answer as JSON text, rows straight from the
    /// engine, into `buffer` (whose room is used again).
    Outcome runStatement(const QRLValue& options, const QRLValue& dbargs, std::string&& buffer);
    /// The answers of the statement actions, computed under the plugin lock.
    QRLPluginResult::Ptr singleStatementResult(const QRLInvokedUrlCommand& command);
    QRLPluginResult::Ptr batchResult(const QRLInvokedUrlCommand& command);
    void logThreadSafety() const;
    void checkEngineModules() const;

    /// Database name → connection. Changed only on the main thread, read on any thread; both
    /// under `openDBsLock_`. Shared with the statements running on it: the last holder closes
    /// the database, on whichever thread that is.
    std::map<std::string, std::shared_ptr<Platform::SQLiteConnection>> openDBs;
    /// Location key → directory; written once by pluginInitialize, read-only afterwards.
    std::map<std::string, std::string> appDBPaths;
    mutable std::mutex openDBsLock_;
    /// The locations with symbolic links resolved: where ATTACH and VACUUM INTO may write.
    std::vector<std::string> attachableDirectories_;
    /// The plugin lock: held around each single statement and around each whole batch.
    std::mutex lock_;
};
