#include "Platform/Foundation/SQLiteConnection.h"

#include <regex.h>
#include <sqlite3.h>

#include "Platform/Foundation/RegexPosixLimits.h"
#include "Platform/Foundation/SQLiteStatement.h"

namespace Platform {

static_assert(kSQLiteOK == SQLITE_OK && kSQLiteError == SQLITE_ERROR &&
              kSQLiteFull == SQLITE_FULL && kSQLiteConstraint == SQLITE_CONSTRAINT &&
              kSQLiteAuth == SQLITE_AUTH && kSQLiteRow == SQLITE_ROW && kSQLiteDone == SQLITE_DONE);
static_assert(SQLiteConnection::kActionAttach == SQLITE_ATTACH &&
              SQLiteConnection::kActionPragma == SQLITE_PRAGMA);

struct SQLiteConnection::Handle {
    sqlite3* db = nullptr;
    Authorizer authorizer;
    std::size_t maxRegexpPatternLength = 0;

    ~Handle() { sqlite3_close_v2(db); }
};

namespace {

// Multi-thread mode for this connection alone: its owner serialises its use.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

int authorize(void* user, int action, const char* first, const char* second, const char* database,
              const char* trigger) {
    const auto& authorizer = *static_cast<const SQLiteConnection::Authorizer*>(user);
    switch (authorizer({action, first, second, database, trigger})) {
        case SQLiteConnection::AuthorizerAnswer::Allow:
            return SQLITE_OK;
        case SQLiteConnection::AuthorizerAnswer::Deny:
            return SQLITE_DENY;
        case SQLiteConnection::AuthorizerAnswer::Ignore:
            return SQLITE_IGNORE;
    }
    return SQLITE_DENY;
}

// regexp(pattern, subject) with POSIX extended expressions; the user data is the longest pattern
// accepted.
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
    // The pattern comes from the page and is compiled by the C library, whose work grows with
    // the pattern's length and, much faster, with its nested repetitions: both are bounded.
    const auto maxLength = *static_cast<const std::size_t*>(sqlite3_user_data(context));
    if (static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) > maxLength ||
        !posixPatternWithinLimits(pattern)) {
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

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const std::string& path,
                                                         std::string* errorMessage) {
    auto handle = std::make_unique<Handle>();
    if (sqlite3_open_v2(path.c_str(), &handle->db, kOpenFlags, nullptr) != SQLITE_OK) {
        // The engine hands out a handle even when opening fails (closed with `handle`), except
        // when it is out of memory.
        if (errorMessage) *errorMessage = handle->db ? sqlite3_errmsg(handle->db) : "out of memory";
        return nullptr;
    }
    // A statement still running on another connection to the same file (one just closed, whose
    // last statement has not finished) is waited for rather than failing at once.
    sqlite3_busy_timeout(handle->db, kBusyTimeoutMilliseconds);
    // Temporary tables, indices and sorts stay in memory: the engine's default place for their
    // files is the machine's temporary folder, outside the application's sandbox.
    if (sqlite3_exec(handle->db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        if (errorMessage) *errorMessage = sqlite3_errmsg(handle->db);
        return nullptr;
    }
    return std::unique_ptr<SQLiteConnection>(new SQLiteConnection(std::move(handle)));
}

bool SQLiteConnection::libraryIsThreadSafe() {
    return sqlite3_threadsafe() != 0;
}

bool SQLiteConnection::backupDatabase(const std::string& sourcePath,
                                      const std::string& destinationPath,
                                      std::string* errorMessage) {
    Handle source;
    Handle destination;
    const auto fail = [errorMessage](sqlite3* db, const char* fallback) {
        if (errorMessage) *errorMessage = db ? sqlite3_errmsg(db) : fallback;
        return false;
    };
    if (sqlite3_open_v2(sourcePath.c_str(), &source.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return fail(source.db, "out of memory");
    // The owner of the source may still be using it; closing our connection must not fold its
    // log into the main file behind its back.
    sqlite3_db_config(source.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_open_v2(destinationPath.c_str(), &destination.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return fail(destination.db, "out of memory");
    sqlite3_backup* backup = sqlite3_backup_init(destination.db, "main", source.db, "main");
    if (!backup) return fail(destination.db, "out of memory");
    // A writer holding its lock makes a step busy for a moment; the whole copy gets a few seconds.
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 500; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        sqlite3_sleep(10);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        if (errorMessage) *errorMessage = sqlite3_errstr(rc);
        return false;
    }
    return true;
}

SQLiteConnection::SQLiteConnection(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

SQLiteConnection::~SQLiteConnection() = default;

int SQLiteConnection::prepare(const std::string& sql, SQLiteStatement& statement,
                              std::size_t* tail) {
    sqlite3_stmt* compiled = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(handle_->db, sql.c_str(), -1, &compiled, &rest);
    statement = SQLiteStatement(reinterpret_cast<SQLiteStatement::Engine*>(compiled));
    if (tail) *tail = rest ? static_cast<std::size_t>(rest - sql.c_str()) : 0;
    return rc;
}

int SQLiteConnection::exec(const std::string& sql) {
    return sqlite3_exec(handle_->db, sql.c_str(), nullptr, nullptr, nullptr);
}

void SQLiteConnection::setAuthorizer(Authorizer authorizer) {
    handle_->authorizer = std::move(authorizer);
    if (!handle_->authorizer) {
        sqlite3_set_authorizer(handle_->db, nullptr, nullptr);
        return;
    }
    sqlite3_set_authorizer(handle_->db, &authorize, &handle_->authorizer);
}

bool SQLiteConnection::addRegexpFunction(std::size_t maxPatternLength) {
    handle_->maxRegexpPatternLength = maxPatternLength;
    return sqlite3_create_function(handle_->db, "regexp", 2, SQLITE_ANY,
                                   &handle_->maxRegexpPatternLength, &regexpFunction, nullptr,
                                   nullptr) == SQLITE_OK;
}

std::int64_t SQLiteConnection::totalChanges() const {
    return sqlite3_total_changes(handle_->db);
}

std::int64_t SQLiteConnection::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(handle_->db);
}

int SQLiteConnection::errorCode() const {
    return sqlite3_errcode(handle_->db);
}

std::string SQLiteConnection::errorMessage() const {
    const char* message = sqlite3_errmsg(handle_->db);
    return message ? std::string(message) : std::string();
}

}  // namespace Platform
