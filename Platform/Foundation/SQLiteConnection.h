#pragma once
// One connection to an SQLite database file, in the engine's multi-thread mode: the engine does
// no locking of its own for the connection, so the process-wide threading setting (which another
// user of the library may already have fixed) does not matter.
//
// Threads: every call may be made on any thread, but a connection and its statements must be used
// by one thread at a time; the owner serialises them (the database plugin holds its statement
// lock around every prepare, bind, step and read, and opens a connection on the main thread
// before anyone else can see it). The authorizer and the regexp() function run on the thread
// that is preparing or stepping. The destructor may run on any thread once nobody else uses the
// connection.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform {

class SQLiteStatement;

/// The engine's primary result codes that callers look at.
inline constexpr int kSQLiteOK = 0;
inline constexpr int kSQLiteError = 1;
inline constexpr int kSQLiteFull = 13;
inline constexpr int kSQLiteConstraint = 19;
inline constexpr int kSQLiteAuth = 23;  // the authorizer refused the statement
inline constexpr int kSQLiteRow = 100;
inline constexpr int kSQLiteDone = 101;

class SQLiteConnection {
  public:
    /// What the authorizer is asked about, while a statement is being prepared: the engine's
    /// action code and up to four texts that depend on it (each may be null).
    struct AuthorizerRequest {
        int action = 0;
        const char* first = nullptr;  // for ATTACH: the file name, null when not a literal
        const char* second = nullptr;
        const char* database = nullptr;
        const char* trigger = nullptr;
    };
    enum class AuthorizerAnswer { Allow, Deny, Ignore };
    using Authorizer = std::function<AuthorizerAnswer(const AuthorizerRequest&)>;

    /// Action codes of AuthorizerRequest::action.
    static constexpr int kActionPragma = 19;  // first: the pragma's name, second: its argument
    static constexpr int kActionAttach = 24;  // also what VACUUM INTO asks for its target

    /// How long a statement waits for a lock that another connection to the same file holds
    /// before it fails as busy.
    static constexpr int kBusyTimeoutMilliseconds = 5000;

    /// Opens (creating when missing) the database file at `path` for reading and writing;
    /// ":memory:" opens a private in-memory database. Every connection keeps its temporary
    /// tables and sorts in memory (never in files outside the database's folder) and waits up
    /// to kBusyTimeoutMilliseconds for a lock held elsewhere. Absent on failure, with the
    /// engine's reason in `errorMessage` when given.
    static std::unique_ptr<SQLiteConnection> open(const std::string& path,
                                                  std::string* errorMessage = nullptr);

    /// Whether the engine library was built able to run on several threads.
    static bool libraryIsThreadSafe();

    /// Copies the database at `sourcePath` into the existing (empty) file at `destinationPath`
    /// with the engine's online backup: a consistent snapshot that includes what the source's
    /// write-ahead log holds, even while another process has the source open and writes to it.
    /// The source is opened read-only and never checkpointed, so its files are left as they
    /// were. False with the engine's reason in `errorMessage` when the copy failed.
    static bool backupDatabase(const std::string& sourcePath, const std::string& destinationPath,
                               std::string* errorMessage = nullptr);

    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    /// Compiles the first statement of `sql` (up to its first NUL byte). Returns the result code;
    /// on success `statement` holds the compiled statement, or is empty when the text held no
    /// statement (only space or comments). `tail`, when given, gets the byte offset in `sql` where
    /// the text after the first statement starts.
    int prepare(const std::string& sql, SQLiteStatement& statement, std::size_t* tail = nullptr);

    /// Runs every statement of `sql`, discarding rows; the result code of the first failure or OK.
    int exec(const std::string& sql);

    /// Asked before each action of every statement prepared from now on; an empty one removes it.
    void setAuthorizer(Authorizer authorizer);

    /// Adds the SQL function regexp(pattern, subject): 1 when the POSIX extended expression
    /// `pattern` matches somewhere in `subject`, else 0, so that `subject REGEXP pattern` works.
    /// Patterns longer than `maxPatternLength` bytes, or whose repetitions expand beyond
    /// kMaxPosixPatternExpandedSize, fail as if they did not compile.
    bool addRegexpFunction(std::size_t maxPatternLength);

    /// Rows changed by INSERT, UPDATE and DELETE since the connection was opened.
    std::int64_t totalChanges() const;
    /// Row id of the last successful INSERT on this connection, 0 when there was none.
    std::int64_t lastInsertRowid() const;
    /// Primary result code and message of the connection's most recent failing call.
    int errorCode() const;
    std::string errorMessage() const;

  private:
    struct Handle;  // the engine's connection and what its callbacks need
    explicit SQLiteConnection(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
};

}  // namespace Platform
