#include "Plugins/sqlite-storage/SQLitePlugin.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <span>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/JSONWriter.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/SQLiteConnection.h"
#include "Platform/Foundation/SQLiteRowWriter.h"
#include "Platform/Foundation/SQLiteStatement.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/TextHelpers.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

using Platform::FileManager;
using Platform::SQLiteConnection;
using Platform::SQLiteStatement;

namespace {

constexpr const char* kInvalidArguments =
    "Invalid arguments: the first argument must be a JSON object";
constexpr const char* kInvalidExecutes =
    "Invalid arguments: \"executes\" must be an array of sql queries";
constexpr const char* kInvalidParams = "Invalid sql query: \"params\" must be an array";

// ---------------------------------------------------------------------------------------------
// Reading the page's records. A value of the wrong kind counts as missing.

const QRLValue* member(const QRLValue* object, const char* key) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() || it->is_null() ? nullptr : &*it;
}

const std::string* stringMember(const QRLValue* object, const char* key) {
    const QRLValue* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

const QRLValue* firstArgumentObject(const QRLInvokedUrlCommand& command) {
    const QRLValue& arguments = command.arguments();
    return !arguments.empty() && arguments[0].is_object() ? &arguments[0] : nullptr;
}

QRLPluginResult::Ptr errorText(const char* text) {
    return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::ERROR, text);
}

QRLPluginResult::Ptr okText(const char* text) {
    return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, text);
}

// ---------------------------------------------------------------------------------------------
// Names and paths

// A database name must be one plain path component: joined to a location it must name a file
// directly inside it, never the location itself or a place outside it.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The one place that decides whether SQL may make the engine write the database file `path`
// (ATTACH, and VACUUM INTO, which attaches its target): only strictly inside one of
// `directories`, after every symbolic link is followed, a dangling one included (the engine would
// create its target). A relative path is taken from the working directory, as the engine takes it.
bool mayWriteDatabaseAt(const std::string& path, const std::vector<std::string>& directories) {
    return Platform::CheckedFileManager::withRootsOnly(directories).mayWriteAtPath(path);
}

// ATTACH (and VACUUM INTO) may only name an in-memory database, the engine's private temporary
// database (the empty name, which plain VACUUM attaches; it is removed when closed), or a file
// inside the plugin's locations. A file name that is not a literal at prepare time reaches the
// authorizer as null and is refused; URI file names are refused whole.
bool mayAttach(const char* filename, const std::vector<std::string>& directories) {
    if (filename == nullptr) return false;
    const std::string name(filename);
    if (name.empty() || name == ":memory:") return true;
    if (name.compare(0, 5, "file:") == 0) return false;
    return mayWriteDatabaseAt(name, directories);
}

// Every connection keeps its temporary storage in memory: a pragma may read where that is, but
// never move it to files (temp_store FILE or DEFAULT, or a folder of its own choosing anywhere on
// the machine).
bool mayRunPragma(const char* name, const char* argument) {
    if (name == nullptr) return false;
    if (Platform::equalsIgnoringASCIICase(name, "temp_store_directory")) return false;
    if (Platform::equalsIgnoringASCIICase(name, "temp_store")) {
        return argument == nullptr || Platform::equalsIgnoringASCIICase(argument, "memory") ||
               std::string_view(argument) == "2";
    }
    return true;
}

SQLiteConnection::Authorizer databaseAuthorizer(std::vector<std::string> directories) {
    return
        [directories = std::move(directories)](const SQLiteConnection::AuthorizerRequest& request) {
            bool allowed = true;
            if (request.action == SQLiteConnection::kActionAttach) {
                allowed = mayAttach(request.first, directories);
            } else if (request.action == SQLiteConnection::kActionPragma) {
                allowed = mayRunPragma(request.first, request.second);
            }
            return allowed ? SQLiteConnection::AuthorizerAnswer::Allow
                           : SQLiteConnection::AuthorizerAnswer::Deny;
        };
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SQLitePlugin::SQLitePlugin() = default;

SQLitePlugin::~SQLitePlugin() {
    // Background work holds the plugin, so nothing runs on these connections any more; they
    // close in key order.
    std::lock_guard guard(openDBsLock_);
    for (auto& entry : openDBs) entry.second.reset();
    openDBs.clear();
}

const QRLPlugin::ActionTable& SQLitePlugin::actionTable() const {
    static const ActionTable kActions = {
        {"open", action(&SQLitePlugin::open)},
        {"close", action(&SQLitePlugin::close)},
        {"delete", action(&SQLitePlugin::delete_)},
        {"executeSql", action(&SQLitePlugin::executeSql)},
        {"backgroundExecuteSql", action(&SQLitePlugin::backgroundExecuteSql)},
        {"executeSqlBatch", action(&SQLitePlugin::executeSqlBatch)},
        {"backgroundExecuteSqlBatch", action(&SQLitePlugin::backgroundExecuteSqlBatch)},
    };
    return kActions;
}

void SQLitePlugin::pluginInitialize() {
    QRLLog("Initializing SQLitePlugin");
    {
        std::lock_guard guard(openDBsLock_);
        openDBs.clear();
    }
    appDBPaths.clear();
    attachableDirectories_.clear();
    if (!Platform::Sandbox::isInstalled()) {
        QRLLog("WARNING: no application sandbox, SQLite databases cannot be opened");
        return;
    }
    const Platform::Sandbox& sandbox = Platform::Sandbox::current();

    const std::string docs = sandbox.documentsDirectory();
    QRLLog("Detected docs path: %@", docs);
    appDBPaths["docs"] = docs;

    const std::string libs = sandbox.libraryDirectory();
    QRLLog("Detected Library path: %@", libs);
    appDBPaths["libs"] = libs;

    const std::string nosync = libs + "/LocalDatabase";
    std::optional<Platform::PlatformError> createError;
    if (FileManager::fileExistsAtPath(nosync)) {
        QRLLog("no cloud sync at path: %@", nosync);
        appDBPaths["nosync"] = nosync;
    } else if (Platform::CheckedFileManager().createDirectory(nosync, false, &createError)) {
        std::string error;
        if (!Platform::ExcludeFromBackup::setExcluded(nosync, true, &error)) {
            QRLLog("IGNORED: error setting nobackup flag in LocalDatabase directory: %@", error);
        }
        QRLLog("no cloud sync at path: %@", nosync);
        appDBPaths["nosync"] = nosync;
    } else {
        const std::string error = createError ? createError->localizedDescription() : nosync;
        QRLLog("WARNING: error adding LocalDatabase directory: %@", error);
        appDBPaths["nosync"] = libs;
    }

    for (const auto& entry : appDBPaths) {
        attachableDirectories_.push_back(FileManager::resolvingSymlinksInPath(entry.second));
    }
    checkEngineModules();
}

// The engine is expected to offer full-text search (FTS3/FTS4) and R-tree tables; a missing
// module is worth one line at start, since statements using it will fail.
void SQLitePlugin::checkEngineModules() const {
    std::string openError;
    const auto db = SQLiteConnection::open(":memory:", &openError);
    if (!db) {
        QRLLog("WARNING: unable to open an in-memory SQLite database to check the engine: %@",
               openError);
        return;
    }
    static const struct {
        const char* module;
        const char* sql;
    } kChecks[] = {
        {"FTS3", "CREATE VIRTUAL TABLE temp.qrl_check_fts3 USING fts3(content)"},
        {"FTS4", "CREATE VIRTUAL TABLE temp.qrl_check_fts4 USING fts4(content)"},
        {"R-tree", "CREATE VIRTUAL TABLE temp.qrl_check_rtree USING rtree(id, minX, maxX)"},
    };
    for (const auto& check : kChecks) {
        if (db->exec(check.sql) != Platform::kSQLiteOK) {
            QRLLog("WARNING: the SQLite engine has no %@ support: %@", check.module,
                   db->errorMessage());
        }
    }
}

std::optional<std::string> SQLitePlugin::locationPath(const std::string& key) const {
    const auto it = appDBPaths.find(key);
    if (it == appDBPaths.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SQLitePlugin::getDBPath(const QRLValue& dbFile,
                                                   const QRLValue& atkey) const {
    if (!dbFile.is_string() || !atkey.is_string()) return std::nullopt;
    const auto& name = dbFile.get_ref<const std::string&>();
    if (!isPlainFileName(name)) return std::nullopt;
    const auto directory = locationPath(atkey.get_ref<const std::string&>());
    if (!directory) return std::nullopt;
    return *directory + "/" + name;
}

void SQLitePlugin::createFromResource(const std::string& dbfile, const std::string& dbPath) {
    const auto source = Platform::Bundle::mainBundle().pathForResource(dbfile, "", "www");
    if (!source) return;
    QRLLog("Found prepopulated DB: %@", *source);
    // The file itself is copied, never a link to it or a folder of that name; and never over an
    // existing file: the copy only ever creates the database.
    const std::string file = FileManager::resolvingSymlinksInPath(*source);
    std::optional<Platform::PlatformError> error;
    const auto attributes = FileManager::attributesOfItemAtPath(file, &error);
    if (attributes && attributes->isDirectory) error = FileManager::readError(EISDIR, file);
    if (!error && Platform::CheckedFileManager().copyItem(file, dbPath, &error)) {
        QRLLog("Copied prepopulated DB content to: %@", dbPath);
        return;
    }
    QRLLog("Unable to copy DB file: %@",
           error ? error->localizedDescription() : std::string("copy failed"));
}

std::shared_ptr<SQLiteConnection> SQLitePlugin::connectionNamed(const std::string& name) const {
    std::lock_guard guard(openDBsLock_);
    const auto it = openDBs.find(name);
    return it == openDBs.end() ? nullptr : it->second;
}

void SQLitePlugin::logThreadSafety() const {
    if (SQLiteConnection::libraryIsThreadSafe()) {
        QRLLog("Good news: SQLite is thread safe!");
    } else {
        QRLLog("Warning: SQLite is not thread safe.");
    }
}

// ---------------------------------------------------------------------------------------------
// open, close, delete: main thread, without the statement lock.

void SQLitePlugin::open(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) {
        answer(command, errorText(kInvalidArguments));
        return;
    }
    const QRLValue* name = member(options, "name");
    const QRLValue* location = member(options, "dblocation");
    const auto dbPath =
        getDBPath(name ? *name : QRLValue(), location ? *location : QRLValue("docs"));
    if (!dbPath) {
        QRLLog("No db name specified for open");
        answer(command, errorText("You must specify database name"));
        logThreadSafety();
        return;
    }
    const std::string& dbname = name->get_ref<const std::string&>();
    if (connectionNamed(dbname)) {
        QRLLog("Reusing existing database connection for db name %@", dbname);
        answer(command, okText("Database opened"));
        logThreadSafety();
        return;
    }

    QRLLog("open full db path: %@", *dbPath);
    if (!FileManager::fileExistsAtPath(*dbPath) && options->contains("createFromResource")) {
        createFromResource(dbname, *dbPath);
    }

    // The engine creates and writes the file wherever a link at its name points, so the name
    // must lead to a place inside the locations, as for ATTACH.
    std::shared_ptr<SQLiteConnection> connection =
        mayWriteDatabaseAt(*dbPath, attachableDirectories_) ? SQLiteConnection::open(*dbPath)
                                                            : nullptr;
    if (!connection) {
        answer(command, errorText("Unable to open DB"));
        return;
    }
    connection->setAuthorizer(databaseAuthorizer(attachableDirectories_));
    connection->addRegexpFunction(kMaxRegexpPatternLength);
    if (connection->exec("SELECT count(*) FROM sqlite_master;") != Platform::kSQLiteOK) {
        connection.reset();  // not kept, so closed now
        answer(command, errorText("Unable to open DB with key"));
        logThreadSafety();
        return;
    }
    {
        std::lock_guard guard(openDBsLock_);
        openDBs[dbname] = std::move(connection);
    }
    answer(command, okText("Database opened"));
    logThreadSafety();
}

void SQLitePlugin::close(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) {
        answer(command, errorText(kInvalidArguments));
        return;
    }
    const std::string* dbname = stringMember(options, "path");
    if (!dbname) {
        QRLLog("No db name specified for close");
        answer(command, errorText("You must specify database path"));
        return;
    }
    std::shared_ptr<SQLiteConnection> connection;
    {
        std::lock_guard guard(openDBsLock_);
        const auto it = openDBs.find(*dbname);
        if (it != openDBs.end()) {
            connection = std::move(it->second);
            openDBs.erase(it);
        }
    }
    if (!connection) {
        QRLLog("close: db name was not open: %@", *dbname);
        answer(command, errorText("Specified db was not open"));
        return;
    }
    QRLLog("close db name: %@", *dbname);
    // Closes the database now, or when a statement still running on it finishes.
    connection.reset();
    answer(command, okText("DB closed"));
}

void SQLitePlugin::delete_(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) {
        answer(command, errorText(kInvalidArguments));
        return;
    }
    const std::string* dbname = stringMember(options, "path");
    if (!dbname || !isPlainFileName(*dbname)) {
        QRLLog("No db name specified for delete");
        answer(command, errorText("You must specify database path"));
        return;
    }
    const QRLValue* location = member(options, "dblocation");
    const auto dbPath = getDBPath(QRLValue(*dbname), location ? *location : QRLValue("docs"));
    // Only a file is a database: a folder of the same name is never removed.
    bool isDirectory = false;
    const bool isFile =
        dbPath && FileManager::fileExistsAtPath(*dbPath, &isDirectory) && !isDirectory;
    if (!isFile) {
        QRLLog("delete: db was not found: %@", dbPath);
        answer(command, errorText("The database does not exist on that path"));
        return;
    }
    QRLLog("delete full db path: %@", *dbPath);
    Platform::CheckedFileManager().removeItem(*dbPath);  // a failure is not the page's concern
    std::shared_ptr<SQLiteConnection> dropped;
    {
        std::lock_guard guard(openDBsLock_);
        const auto it = openDBs.find(*dbname);
        if (it != openDBs.end()) {
            dropped = std::move(it->second);
            openDBs.erase(it);
        }
    }
    dropped.reset();  // closed now, or when a statement still running on it finishes
    answer(command, okText("DB deleted"));
}

// ---------------------------------------------------------------------------------------------
// Statements

void SQLitePlugin::bindStatement(SQLiteStatement& statement, const QRLValue& argument,
                                 int atIndex) {
    switch (argument.type()) {
        case QRLValue::value_t::null:
            statement.bindNull(atIndex);
            return;
        case QRLValue::value_t::boolean:
            // Before numbers: a boolean binds as its decimal description, as text.
            statement.bindText(atIndex, argument.get<bool>() ? "1" : "0");
            return;
        case QRLValue::value_t::number_integer:
            statement.bindInteger(atIndex, argument.get<std::int64_t>());
            return;
        case QRLValue::value_t::number_unsigned: {
            const auto value = argument.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                statement.bindInteger(atIndex, static_cast<std::int64_t>(value));
            } else {
                // Past the signed 64-bit range the value is a floating-point number.
                statement.bindDouble(atIndex, static_cast<double>(value));
            }
            return;
        }
        case QRLValue::value_t::number_float:
            statement.bindDouble(atIndex, argument.get<double>());
            return;
        case QRLValue::value_t::string:
            statement.bindText(atIndex, argument.get_ref<const std::string&>());
            return;
        default: {
            // Arrays and objects bind as their JSON text.
            auto text = Platform::JSONSerialization::write(
                argument, Platform::JSONSerialization::Layout::Compact);
            statement.bindText(atIndex, text ? *text : QRLDescription(argument));
            return;
        }
    }
}

int SQLitePlugin::mapSQLiteErrorCode(int code) {
    switch (code) {
        case Platform::kSQLiteError:
            return 5;  // syntax error
        case Platform::kSQLiteConstraint:
            return 6;  // constraint failure
        case Platform::kSQLiteFull:
            return 4;  // quota exceeded
        default:
            return 0;  // unknown error
    }
}

QRLValue SQLitePlugin::captureSQLiteErrorFromDb(const SQLiteConnection& db) {
    QRLValue error = QRLValue::object();
    error["code"] = mapSQLiteErrorCode(db.errorCode());
    error["message"] = db.errorMessage();
    return error;
}

std::string SQLitePlugin::getBlobAsBase64String(const void* data, int length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || length <= 0) return {};
    return qrl_base64EncodedString(QRLData(bytes, bytes + length));
}

namespace {

using Platform::JSONText;
using Platform::JSONWriter;

// A BLOB column as the page receives it: the Base64 text of its bytes, written in place (it
// needs no escaping).
void writeBlobAsBase64(std::span<const std::uint8_t> bytes, JSONWriter& writer) {
    QRLBase64::encode(bytes.data(), bytes.size(),
                      writer.plainStringValue(QRLBase64::encodedLength(bytes.size())));
}

JSONText finished(JSONWriter&& writer) {
    // Every writer here closes what it opens; a failure would be a defect of this file.
    auto text = std::move(writer).finish();
    if (!text) {
        JSONWriter fallback;
        fallback.nullValue();
        return *std::move(fallback).finish();
    }
    return *std::move(text);
}

JSONText plainText(const char* message, std::string&& buffer) {
    JSONWriter writer(std::move(buffer));
    writer.stringValue(message);
    return finished(std::move(writer));
}

JSONText errorRecord(const SQLiteConnection& db, std::string&& buffer) {
    static const JSONWriter::Key kCode("code");
    static const JSONWriter::Key kMessage("message");
    JSONWriter writer(std::move(buffer));
    writer.beginObject();
    writer.key(kCode);
    writer.integerValue(SQLitePlugin::mapSQLiteErrorCode(db.errorCode()));
    writer.key(kMessage);
    writer.stringValue(db.errorMessage());
    writer.endObject();
    return finished(std::move(writer));
}

const QRLValue& emptyValue() {
    static const QRLValue kNone;
    return kNone;
}

}  // namespace

SQLitePlugin::Outcome SQLitePlugin::runStatement(const QRLValue& options, const QRLValue& dbargs,
                                                 std::string&& buffer) {
    const std::string* dbname = stringMember(&dbargs, "dbname");
    if (!dbname) return {false, plainText("You must specify database path", std::move(buffer))};
    const auto connection = connectionNamed(*dbname);
    if (!connection)
        return {false, plainText("No such database, you must open it first", std::move(buffer))};
    const std::string* sql = stringMember(&options, "sql");
    if (!sql)
        return {false, plainText("You must specify a sql query to execute", std::move(buffer))};
    const QRLValue* params = member(&options, "params");
    if (params && !params->is_array()) return {false, plainText(kInvalidParams, std::move(buffer))};

    static const JSONWriter::Key kRows("rows");
    static const JSONWriter::Key kRowsAffected("rowsAffected");
    static const JSONWriter::Key kInsertId("insertId");
    SQLiteConnection& db = *connection;
    const std::int64_t changesBefore = db.totalChanges();
    SQLiteStatement statement;  // finalised on every way out
    if (db.prepare(*sql, statement) != Platform::kSQLiteOK)
        return {false, errorRecord(db, std::move(buffer))};
    JSONWriter writer(std::move(buffer));
    writer.beginObject();
    writer.key(kRows);
    writer.beginArray();
    if (statement) {  // empty: the text held no statement, which runs as done
        if (params) {
            int index = 1;
            for (const auto& value : *params) bindStatement(statement, value, index++);
        }
        const Platform::SQLiteRowWriter rows(statement, writeBlobAsBase64);
        for (;;) {
            const int rc = statement.step();
            if (rc == Platform::kSQLiteRow) {
                rows.writeRow(writer);
            } else if (rc == Platform::kSQLiteDone) {
                break;
            } else {  // the rows written so far are not the answer: the error is
                return {false, errorRecord(db, std::string())};
            }
        }
    }
    writer.endArray();
    const std::int64_t changesNow = db.totalChanges();
    writer.key(kRowsAffected);
    writer.integerValue(static_cast<std::int32_t>(changesNow - changesBefore));
    const std::int64_t insertId = db.lastInsertRowid();
    if (changesNow >= 1 && insertId != 0) {
        writer.key(kInsertId);
        writer.integerValue(insertId);
    }
    writer.endObject();
    return {true, finished(std::move(writer))};
}

QRLPluginResult::Ptr SQLitePlugin::executeSqlWithDict(const QRLValue& options,
                                                      const QRLValue& dbargs) {
    Outcome outcome = runStatement(options, dbargs, std::string());
    return QRLPluginResult::resultWithStatusMessageAsJSONText(
        outcome.ok ? QRLResultStatus::OK : QRLResultStatus::ERROR, std::move(outcome.message));
}

QRLPluginResult::Ptr SQLitePlugin::singleStatementResult(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) return errorText(kInvalidArguments);
    const QRLValue* dbargs = member(options, "dbargs");
    const QRLValue* ex = member(options, "ex");
    std::lock_guard guard(lock_);
    return executeSqlWithDict(ex ? *ex : emptyValue(), dbargs ? *dbargs : emptyValue());
}

QRLPluginResult::Ptr SQLitePlugin::batchResult(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) return errorText(kInvalidArguments);
    const QRLValue* executes = member(options, "executes");
    if (executes && !executes->is_array()) return errorText(kInvalidExecutes);
    const QRLValue* dbargsMember = member(options, "dbargs");
    const QRLValue& dbargs = dbargsMember ? *dbargsMember : emptyValue();

    static const JSONWriter::Key kQid("qid");
    static const JSONWriter::Key kType("type");
    static const JSONWriter::Key kError("error");
    static const JSONWriter::Key kResult("result");
    // The statements are read where the command holds them; each answer is written once into
    // a scratch text (its room used again) and copied into the batch's answer after its type.
    JSONWriter answer(executes ? executes->size() * 96 : 2);
    answer.beginArray();
    if (executes) {
        std::string scratch;
        std::lock_guard guard(lock_);
        for (const auto& statement : *executes) {
            Outcome outcome = runStatement(statement, dbargs, std::move(scratch));
            answer.beginObject();
            answer.key(kQid);
            const QRLValue* qid = member(&statement, "qid");
            if (qid) {
                answer.value(*qid);
            } else {
                answer.nullValue();  // a request without a qid echoes null
            }
            answer.key(kType);
            answer.stringValue(outcome.ok ? "success" : "error");
            if (!outcome.ok) {
                answer.key(kError);
                answer.textValue(outcome.message);
            }
            answer.key(kResult);
            answer.textValue(outcome.message);
            answer.endObject();
            scratch = std::move(outcome.message).take();
        }
    }
    answer.endArray();
    return QRLPluginResult::resultWithStatusMessageAsJSONText(QRLResultStatus::OK,
                                                              finished(std::move(answer)));
}

void SQLitePlugin::executeSql(const QRLInvokedUrlCommand& command) {
    answer(command, singleStatementResult(command));
}

void SQLitePlugin::backgroundExecuteSql(const QRLInvokedUrlCommand& command) {
    answerInBackground(command, [this, command] { return singleStatementResult(command); });
}

void SQLitePlugin::executeSqlBatch(const QRLInvokedUrlCommand& command) {
    answer(command, batchResult(command));
}

void SQLitePlugin::backgroundExecuteSqlBatch(const QRLInvokedUrlCommand& command) {
    answerInBackground(command, [this, command] { return batchResult(command); });
}
