#include "Plugins/sqlite-storage/SQLitePlugin.h"

#include <limits.h>
#include <regex.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Sandbox.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

constexpr const char* kInvalidArguments = "Invalid arguments: the first argument must be a JSON object";
constexpr const char* kInvalidExecutes = "Invalid arguments: \"executes\" must be an array of sql queries";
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
// Text

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). NUL bytes are valid characters.
bool isValidUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

// A database name must be one plain path component: joined to a location it must name a file
// directly inside it, never the location itself or a place outside it.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Paths, resolved the way the engine resolves the files it opens: relative to the working
// directory, with every symbolic link followed, a dangling one included (the engine creates its
// target), and the parts past the first missing one taken as written.

std::deque<std::string> pathComponents(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::optional<std::string> resolvedPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::string input = path;
    if (input[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
        input = std::string(cwd) + "/" + input;
    }
    std::deque<std::string> pending = pathComponents(input);
    std::string out;  // empty: the root
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string next = out + "/" + part;
        struct stat info {};
        if (::lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            if (++links > 40) return std::nullopt;
            char target[PATH_MAX];
            const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
            const std::string link(target, static_cast<std::size_t>(length));
            const auto linkParts = pathComponents(link);
            pending.insert(pending.begin(), linkParts.begin(), linkParts.end());
            if (link[0] == '/') out.clear();
            continue;
        }
        out = next;
    }
    return out.empty() ? std::string("/") : out;
}

bool isInside(const std::string& path, const std::string& directory) {
    return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

// ---------------------------------------------------------------------------------------------
// The SQL function regexp(pattern, subject): 1 when the POSIX extended expression matches.

void regexpFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc < 2) {
        sqlite3_result_error(context, "SQL function regexp() called with missing arguments.", -1);
        return;
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* subject = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (argc != 2 || pattern == nullptr || subject == nullptr) {
        sqlite3_result_error(context, "SQL function regexp() called with invalid arguments.", -1);
        return;
    }
    // A page-supplied pattern is compiled by the C library; a bound on its length keeps the
    // compiled automaton within reason.
    if (static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) > SQLitePlugin::kMaxRegexpPatternLength) {
        sqlite3_result_error(context, "error compiling regular expression", -1);
        return;
    }
    regex_t expression;
    if (::regcomp(&expression, pattern, REG_EXTENDED | REG_NOSUB) != 0) {
        sqlite3_result_error(context, "error compiling regular expression", -1);
        return;
    }
    const int matched = ::regexec(&expression, subject, 0, nullptr, 0);
    ::regfree(&expression);
    sqlite3_result_int(context, matched == REG_NOMATCH ? 0 : 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One open database. Shared between `openDBs` and the statements running on it; the last
// holder closes it, on whichever thread that is.

class SQLitePlugin::Connection {
public:
    Connection(sqlite3* db, std::vector<std::string> attachableDirectories)
        : db_(db), attachableDirectories_(std::move(attachableDirectories)) {
        sqlite3_set_authorizer(db_, &Connection::authorize, this);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    // ATTACH (and VACUUM INTO, which attaches its target) may only name an in-memory database,
    // the engine's private temporary database (the empty name, which plain VACUUM attaches; it
    // is removed when closed), or a file inside the plugin's locations. A file name that is not
    // a literal at prepare time reaches the authorizer as null and is refused; URI file names
    // are refused whole.
    bool mayAttach(const char* filename) const {
        if (filename == nullptr) return false;
        const std::string name(filename);
        if (name.empty() || name == ":memory:") return true;
        if (name.compare(0, 5, "file:") == 0) return false;
        const auto path = resolvedPath(name);
        if (!path) return false;
        for (const auto& directory : attachableDirectories_) {
            if (isInside(*path, directory)) return true;
        }
        return false;
    }

private:
    static int authorize(void* user, int action, const char* first, const char*, const char*, const char*) {
        if (action != SQLITE_ATTACH) return SQLITE_OK;
        return static_cast<const Connection*>(user)->mayAttach(first) ? SQLITE_OK : SQLITE_DENY;
    }

    sqlite3* db_;  // owned
    std::vector<std::string> attachableDirectories_;
};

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
    std::error_code ec;
    if (fs::exists(nosync, ec)) {
        QRLLog("no cloud sync at path: %@", nosync);
        appDBPaths["nosync"] = nosync;
    } else if (::mkdir(nosync.c_str(), 0755) == 0) {
        std::string error;
        if (!Platform::ExcludeFromBackup::setExcluded(nosync, true, &error)) {
            QRLLog("IGNORED: error setting nobackup flag in LocalDatabase directory: %@", error);
        }
        QRLLog("no cloud sync at path: %@", nosync);
        appDBPaths["nosync"] = nosync;
    } else {
        const std::string error = QRLFormat("Unable to create the folder %@: %s", nosync, std::strerror(errno));
        QRLLog("WARNING: error adding LocalDatabase directory: %@", error);
        appDBPaths["nosync"] = libs;
    }

    for (const auto& entry : appDBPaths) {
        if (auto resolved = resolvedPath(entry.second)) attachableDirectories_.push_back(*resolved);
    }
    checkEngineModules();
}

// The engine is expected to offer full-text search (FTS3/FTS4) and R-tree tables; a missing
// module is worth one line at start, since statements using it will fail.
void SQLitePlugin::checkEngineModules() const {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, kOpenFlags, nullptr) != SQLITE_OK) {
        QRLLog("WARNING: unable to open an in-memory SQLite database to check the engine: %@",
               db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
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
        if (sqlite3_exec(db, check.sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            QRLLog("WARNING: the SQLite engine has no %@ support: %@", check.module, sqlite3_errmsg(db));
        }
    }
    sqlite3_close(db);
}

std::optional<std::string> SQLitePlugin::locationPath(const std::string& key) const {
    const auto it = appDBPaths.find(key);
    if (it == appDBPaths.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SQLitePlugin::getDBPath(const QRLValue& dbFile, const QRLValue& atkey) const {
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
    std::error_code ec;
    // Never over an existing file: the copy only ever creates the database.
    if (fs::copy_file(*source, dbPath, fs::copy_options::none, ec)) {
        QRLLog("Copied prepopulated DB content to: %@", dbPath);
    } else {
        QRLLog("Unable to copy DB file: %@", ec ? ec.message() : std::string("copy failed"));
    }
}

std::shared_ptr<SQLitePlugin::Connection> SQLitePlugin::connectionNamed(const std::string& name) const {
    std::lock_guard guard(openDBsLock_);
    const auto it = openDBs.find(name);
    return it == openDBs.end() ? nullptr : it->second;
}

void SQLitePlugin::logThreadSafety() const {
    if (sqlite3_threadsafe() != 0) {
        QRLLog("Good news: SQLite is thread safe!");
    } else {
        QRLLog("Warning: SQLite is not thread safe.");
    }
}

void SQLitePlugin::sendResult(QRLPluginResult::Ptr result, const QRLInvokedUrlCommand& command) {
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(std::move(result), command.callbackId());
}

// ---------------------------------------------------------------------------------------------
// open, close, delete: main thread, without the statement lock.

void SQLitePlugin::open(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) {
        sendResult(errorText(kInvalidArguments), command);
        return;
    }
    const QRLValue* name = member(options, "name");
    const QRLValue* location = member(options, "dblocation");
    const auto dbPath = getDBPath(name ? *name : QRLValue(), location ? *location : QRLValue("docs"));
    if (!dbPath) {
        QRLLog("No db name specified for open");
        sendResult(errorText("You must specify database name"), command);
        logThreadSafety();
        return;
    }
    const std::string& dbname = name->get_ref<const std::string&>();
    if (connectionNamed(dbname)) {
        QRLLog("Reusing existing database connection for db name %@", dbname);
        sendResult(okText("Database opened"), command);
        logThreadSafety();
        return;
    }

    QRLLog("open full db path: %@", *dbPath);
    std::error_code ec;
    if (!fs::exists(*dbPath, ec) && options->contains("createFromResource")) createFromResource(dbname, *dbPath);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath->c_str(), &db, kOpenFlags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);  // the engine hands out a handle even when opening fails
        sendResult(errorText("Unable to open DB"), command);
        return;
    }
    auto connection = std::make_shared<Connection>(db, attachableDirectories_);
    sqlite3_create_function(db, "regexp", 2, SQLITE_ANY, nullptr, &regexpFunction, nullptr, nullptr);
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        connection.reset();  // not kept, so closed now
        sendResult(errorText("Unable to open DB with key"), command);
        logThreadSafety();
        return;
    }
    {
        std::lock_guard guard(openDBsLock_);
        openDBs[dbname] = std::move(connection);
    }
    sendResult(okText("Database opened"), command);
    logThreadSafety();
}

void SQLitePlugin::close(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) {
        sendResult(errorText(kInvalidArguments), command);
        return;
    }
    const std::string* dbname = stringMember(options, "path");
    if (!dbname) {
        QRLLog("No db name specified for close");
        sendResult(errorText("You must specify database path"), command);
        return;
    }
    std::shared_ptr<Connection> connection;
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
        sendResult(errorText("Specified db was not open"), command);
        return;
    }
    QRLLog("close db name: %@", *dbname);
    // Closes the database now, or when a statement still running on it finishes.
    connection.reset();
    sendResult(okText("DB closed"), command);
}

void SQLitePlugin::delete_(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) {
        sendResult(errorText(kInvalidArguments), command);
        return;
    }
    const std::string* dbname = stringMember(options, "path");
    if (!dbname || !isPlainFileName(*dbname)) {
        QRLLog("No db name specified for delete");
        sendResult(errorText("You must specify database path"), command);
        return;
    }
    const QRLValue* location = member(options, "dblocation");
    const auto dbPath = getDBPath(QRLValue(*dbname), location ? *location : QRLValue("docs"));
    std::error_code ec;
    // Only a file is a database: a folder of the same name is never removed.
    const bool isFile = dbPath && fs::exists(*dbPath, ec) && !fs::is_directory(*dbPath, ec);
    if (!isFile) {
        QRLLog("delete: db was not found: %@", dbPath);
        sendResult(errorText("The database does not exist on that path"), command);
        return;
    }
    QRLLog("delete full db path: %@", *dbPath);
    fs::remove(*dbPath, ec);
    std::shared_ptr<Connection> dropped;
    {
        std::lock_guard guard(openDBsLock_);
        const auto it = openDBs.find(*dbname);
        if (it != openDBs.end()) {
            dropped = std::move(it->second);
            openDBs.erase(it);
        }
    }
    dropped.reset();  // closed now, or when a statement still running on it finishes
    sendResult(okText("DB deleted"), command);
}

// ---------------------------------------------------------------------------------------------
// Statements

void SQLitePlugin::bindStatement(sqlite3_stmt* statement, const QRLValue& argument, int atIndex) {
    switch (argument.type()) {
        case QRLValue::value_t::null:
            sqlite3_bind_null(statement, atIndex);
            return;
        case QRLValue::value_t::boolean:
            // Before numbers: a boolean binds as its decimal description, as text.
            sqlite3_bind_text(statement, atIndex, argument.get<bool>() ? "1" : "0", -1, SQLITE_TRANSIENT);
            return;
        case QRLValue::value_t::number_integer: {
            const auto value = argument.get<std::int64_t>();
            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
                sqlite3_bind_int(statement, atIndex, static_cast<int>(value));
            } else {
                sqlite3_bind_int64(statement, atIndex, value);
            }
            return;
        }
        case QRLValue::value_t::number_unsigned: {
            const auto value = argument.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                sqlite3_bind_int(statement, atIndex, static_cast<int>(value));
            } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                sqlite3_bind_int64(statement, atIndex, static_cast<std::int64_t>(value));
            } else {
                // Past the signed 64-bit range the value is a floating-point number.
                sqlite3_bind_double(statement, atIndex, static_cast<double>(value));
            }
            return;
        }
        case QRLValue::value_t::number_float:
            sqlite3_bind_double(statement, atIndex, argument.get<double>());
            return;
        case QRLValue::value_t::string: {
            const auto& text = argument.get_ref<const std::string&>();
            sqlite3_bind_text64(statement, atIndex, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return;
        }
        default: {
            // Arrays and objects bind as their JSON text.
            auto text = Platform::JSONSerialization::write(argument, Platform::JSONSerialization::Layout::Compact);
            const std::string description = text ? std::move(*text) : QRLDescription(argument);
            sqlite3_bind_text64(statement, atIndex, description.data(), description.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
            return;
        }
    }
}

int SQLitePlugin::mapSQLiteErrorCode(int code) {
    switch (code) {
        case SQLITE_ERROR: return 5;       // syntax error
        case SQLITE_CONSTRAINT: return 6;  // constraint failure
        case SQLITE_FULL: return 4;        // quota exceeded
        default: return 0;                 // unknown error
    }
}

QRLValue SQLitePlugin::captureSQLiteErrorFromDb(sqlite3* db) {
    QRLValue error = QRLValue::object();
    error["code"] = mapSQLiteErrorCode(sqlite3_errcode(db));
    const char* message = sqlite3_errmsg(db);
    error["message"] = message ? std::string(message) : std::string();
    return error;
}

std::string SQLitePlugin::getBlobAsBase64String(const void* data, int length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || length <= 0) return {};
    return qrl_base64EncodedString(QRLData(bytes, bytes + length));
}

namespace {

QRLValue rowObject(sqlite3_stmt* statement, int columns) {
    QRLValue row = QRLValue::object();
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        if (name == nullptr) continue;
        switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:  // as a double, like every number the page receives
            case SQLITE_FLOAT: {
                // The engine can hold infinities, which JSON cannot; they come back as null, as
                // JavaScript's own JSON writer gives them.
                const double number = sqlite3_column_double(statement, i);
                if (std::isfinite(number)) {
                    row[name] = number;
                } else {
                    row[name] = nullptr;
                }
                break;
            }
            case SQLITE_TEXT: {
                const unsigned char* text = sqlite3_column_text(statement, i);
                const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, i));
                // Text that is not UTF-8 cannot be a string for the page: the column is left out.
                if (text != nullptr && isValidUtf8(text, length)) {
                    row[name] = std::string(reinterpret_cast<const char*>(text), length);
                }
                break;
            }
            case SQLITE_BLOB: {
                const void* blob = sqlite3_column_blob(statement, i);
                row[name] = SQLitePlugin::getBlobAsBase64String(blob, sqlite3_column_bytes(statement, i));
                break;
            }
            default:
                row[name] = nullptr;
                break;
        }
    }
    return row;
}

}  // namespace

SQLitePlugin::Outcome SQLitePlugin::runStatement(const QRLValue& options, const QRLValue& dbargs) {
    const std::string* dbname = stringMember(&dbargs, "dbname");
    if (!dbname) return {false, "You must specify database path"};
    const auto connection = connectionNamed(*dbname);
    if (!connection) return {false, "No such database, you must open it first"};
    const std::string* sql = stringMember(&options, "sql");
    if (!sql) return {false, "You must specify a sql query to execute"};
    const QRLValue* params = member(&options, "params");
    if (params && !params->is_array()) return {false, kInvalidParams};

    sqlite3* db = connection->db();
    const int changesBefore = sqlite3_total_changes(db);
    sqlite3_stmt* statement = nullptr;
    QRLValue rows = QRLValue::array();
    std::optional<QRLValue> error;
    if (sqlite3_prepare_v2(db, sql->c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        error = captureSQLiteErrorFromDb(db);
    } else if (statement != nullptr) {  // null: the text held no statement, which runs as done
        if (params) {
            int index = 1;
            for (const auto& value : *params) bindStatement(statement, value, index++);
        }
        const int columns = sqlite3_column_count(statement);
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                rows.push_back(rowObject(statement, columns));
            } else {
                if (rc != SQLITE_DONE) error = captureSQLiteErrorFromDb(db);
                break;
            }
        }
    }
    sqlite3_finalize(statement);
    if (error) return {false, std::move(*error)};

    const int changesNow = sqlite3_total_changes(db);
    QRLValue result = QRLValue::object();
    result.get_ref<QRLValue::object_t&>().reserve(3);
    result["rows"] = std::move(rows);
    result["rowsAffected"] = static_cast<std::int32_t>(changesNow - changesBefore);
    const sqlite3_int64 insertId = sqlite3_last_insert_rowid(db);
    if (changesNow >= 1 && insertId != 0) result["insertId"] = static_cast<std::int64_t>(insertId);
    return {true, std::move(result)};
}

QRLPluginResult::Ptr SQLitePlugin::executeSqlWithDict(const QRLValue& options, const QRLValue& dbargs) {
    Outcome outcome = runStatement(options, dbargs);
    return std::make_shared<QRLPluginResult>(outcome.ok ? QRLResultStatus::OK : QRLResultStatus::ERROR,
                                             std::move(outcome.message));
}

QRLPluginResult::Ptr SQLitePlugin::singleStatementResult(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) return errorText(kInvalidArguments);
    const QRLValue* dbargs = member(options, "dbargs");
    const QRLValue* ex = member(options, "ex");
    std::lock_guard guard(lock_);
    return executeSqlWithDict(ex ? *ex : QRLValue(), dbargs ? *dbargs : QRLValue());
}

QRLPluginResult::Ptr SQLitePlugin::batchResult(const QRLInvokedUrlCommand& command) {
    const QRLValue* options = firstArgumentObject(command);
    if (!options) return errorText(kInvalidArguments);
    const QRLValue* executes = member(options, "executes");
    if (executes && !executes->is_array()) return errorText(kInvalidExecutes);
    const QRLValue* dbargsMember = member(options, "dbargs");
    const QRLValue dbargs = dbargsMember ? *dbargsMember : QRLValue();

    QRLValue entries = QRLValue::array();
    if (executes) {
        entries.get_ref<QRLValue::array_t&>().reserve(executes->size());
        std::lock_guard guard(lock_);
        for (const auto& statement : *executes) {
            Outcome outcome = runStatement(statement, dbargs);
            const QRLValue* qid = member(&statement, "qid");
            QRLValue entry = QRLValue::object();
            entry.get_ref<QRLValue::object_t&>().reserve(4);
            entry["qid"] = qid ? *qid : QRLValue();  // a request without a qid echoes null
            if (outcome.ok) {
                entry["type"] = "success";
                entry["result"] = std::move(outcome.message);
            } else {
                entry["type"] = "error";
                entry["error"] = outcome.message;
                entry["result"] = std::move(outcome.message);
            }
            entries.push_back(std::move(entry));
        }
    }
    return QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK, std::move(entries));
}

void SQLitePlugin::answerInBackground(const QRLInvokedUrlCommand& command,
                                      QRLPluginResult::Ptr (SQLitePlugin::*work)(const QRLInvokedUrlCommand&)) {
    auto delegate = commandDelegate();
    if (!delegate) return;  // nobody to answer to
    auto self = std::static_pointer_cast<SQLitePlugin>(weak_from_this().lock());
    if (!self) {  // not shared, so it cannot be kept alive: answer here
        delegate->sendPluginResult((this->*work)(command), command.callbackId());
        return;
    }
    auto shared = std::make_shared<const QRLInvokedUrlCommand>(command);
    delegate->runInBackground([self, delegate, shared, work] {
        delegate->sendPluginResult(((*self).*work)(*shared), shared->callbackId());
    });
}

void SQLitePlugin::executeSql(const QRLInvokedUrlCommand& command) {
    sendResult(singleStatementResult(command), command);
}

void SQLitePlugin::backgroundExecuteSql(const QRLInvokedUrlCommand& command) {
    answerInBackground(command, &SQLitePlugin::singleStatementResult);
}

void SQLitePlugin::executeSqlBatch(const QRLInvokedUrlCommand& command) { sendResult(batchResult(command), command); }

void SQLitePlugin::backgroundExecuteSqlBatch(const QRLInvokedUrlCommand& command) {
    answerInBackground(command, &SQLitePlugin::batchResult);
}
