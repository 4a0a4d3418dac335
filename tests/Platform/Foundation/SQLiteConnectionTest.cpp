/*
 * Exercises a SQLite wrapper against a real database file in a temporary sandbox. A connection
 * prepares SQL into a statement object, which binds parameters, steps through rows and reads
 * columns, while failures are read back from the connection as a code and a message. Further tests
 * cover the authorizer callback, the REGEXP function, temporary storage and waiting for locks.
 * Settings and functions belong to one connection, so several tests open a second one to compare.
 */
#include "Platform/Foundation/SQLiteConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/SQLiteStatement.h"
#include "Platform/Testing/TemporarySandbox.h"

using Platform::SQLiteConnection;
using Platform::SQLiteStatement;
using Type = SQLiteStatement::ColumnType;

namespace {

// Gives each test its own sandbox and an open connection, with helpers that shorten the usual
// prepare, step and read sequence.
class SQLiteConnectionTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use db without
    // checking it.
    void SetUp() override {
        db = SQLiteConnection::open(path());
        ASSERT_TRUE(db);
    }

    // The same path is given on each call, so a test can reopen its database or open a second
    // connection to it.
    std::string path() { return sandbox.sandbox().documentsDirectory() + "/test.db"; }

    // The one statement of `sql`, prepared; fails the test when it does not compile.
    SQLiteStatement prepared(const std::string& sql) {
        SQLiteStatement statement;
        EXPECT_EQ(db->prepare(sql, statement), Platform::kSQLiteOK) << db->errorMessage();
        EXPECT_TRUE(statement) << sql;
        return statement;
    }

    // The first column of the first row of `sql`, as an integer.
    std::int64_t integerOf(const std::string& sql) {
        SQLiteStatement statement = prepared(sql);
        // GoogleTest allows fatal assertions only in functions returning void, so the helpers use
        // EXPECT and carry on after a failure.
        EXPECT_EQ(statement.step(), Platform::kSQLiteRow) << db->errorMessage();
        return statement.columnInteger(0);
    }

    // The result code of preparing and stepping `sql` once.
    int run(const std::string& sql) {
        // A failed prepare returns its own code. Text without any statement returns OK, whereas a
        // statement that ran returns row, done or the error from its step.
        SQLiteStatement statement;
        const int rc = db->prepare(sql, statement);
        if (rc != Platform::kSQLiteOK || !statement) return rc;
        return statement.step();
    }

    // Declared before db so that it is destroyed after it: the connection closes while its folder
    // is still there.
    Platform::Testing::TemporarySandbox sandbox;
    std::unique_ptr<SQLiteConnection> db;
};

TEST_F(SQLiteConnectionTest, EveryBindingKindComesBackWithItsStorageClassAndValue) {
    // The column has no declared type, so SQLite stores each value in the class it was bound with.
    // A typed column could convert some of them.
    ASSERT_EQ(db->exec("CREATE TABLE t(v)"), Platform::kSQLiteOK);
    // Five bytes: "a", NUL, "b" and the two bytes of "é". The length must be given because of the
    // NUL.
    const std::string textWithNul("a\0b\xC3\xA9", 5);
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x10};
    {
        // Parameters count from 1, while columns count from 0. In a new table row n receives
        // parameter n, which the rowid queries below rely on. The inner scope ends the insert
        // before the reading starts.
        SQLiteStatement insert = prepared("INSERT INTO t VALUES (?),(?),(?),(?),(?),(?),(?),(?)");
        EXPECT_EQ(insert.bindNull(1), Platform::kSQLiteOK);
        EXPECT_EQ(insert.bindInteger(2, std::numeric_limits<std::int64_t>::min()),
                  Platform::kSQLiteOK);
        EXPECT_EQ(insert.bindDouble(3, 0.5), Platform::kSQLiteOK);
        EXPECT_EQ(insert.bindText(4, textWithNul), Platform::kSQLiteOK);
        EXPECT_EQ(insert.bindText(5, std::string_view()), Platform::kSQLiteOK);  // empty, not NULL
        EXPECT_EQ(insert.bindBlob(6, bytes), Platform::kSQLiteOK);
        EXPECT_EQ(insert.bindBlob(7, {}), Platform::kSQLiteOK);  // zero-length, not NULL
        EXPECT_EQ(insert.bindInteger(8, 42), Platform::kSQLiteOK);
        // The refused binding does no harm to the others: the step that follows still completes.
        EXPECT_NE(insert.bindInteger(9, 1), Platform::kSQLiteOK);  // past the last parameter
        EXPECT_EQ(insert.step(), Platform::kSQLiteDone);
    }
    // One INSERT adds all eight rows, and the CREATE TABLE adds nothing to the count.
    EXPECT_EQ(db->totalChanges(), 8);
    EXPECT_EQ(db->lastInsertRowid(), 8);

    // Sorting by rowid lines the rows up with the expected array. The typeof column serves only to
    // name the actual class when a check fails.
    SQLiteStatement select = prepared("SELECT v AS value, typeof(v) FROM t ORDER BY rowid");
    ASSERT_EQ(select.columnCount(), 2);
    EXPECT_STREQ(select.columnName(0), "value");
    const Type expected[] = {Type::Null, Type::Integer, Type::Float, Type::Text,
                             Type::Text, Type::Blob,    Type::Blob,  Type::Integer};
    for (const Type type : expected) {
        ASSERT_EQ(select.step(), Platform::kSQLiteRow);
        EXPECT_EQ(select.columnType(0), type) << select.columnText(1).value_or("?");
    }
    EXPECT_EQ(select.step(), Platform::kSQLiteDone);

    // The values themselves, read back by kind.
    EXPECT_EQ(integerOf("SELECT v FROM t WHERE rowid = 2"),
              std::numeric_limits<std::int64_t>::min());
    SQLiteStatement values =
        prepared("SELECT v FROM t WHERE rowid IN (3, 4, 5, 6, 7) ORDER BY rowid");
    ASSERT_EQ(values.step(), Platform::kSQLiteRow);
    EXPECT_EQ(values.columnDouble(0), 0.5);
    ASSERT_EQ(values.step(), Platform::kSQLiteRow);
    // The comparison covers all five bytes, so text cut at the NUL would fail.
    EXPECT_EQ(values.columnText(0), std::optional<std::string_view>(textWithNul));
    ASSERT_EQ(values.step(), Platform::kSQLiteRow);
    EXPECT_EQ(values.columnText(0), std::optional<std::string_view>(""));
    ASSERT_EQ(values.step(), Platform::kSQLiteRow);
    const auto blob = values.columnBlob(0);
    EXPECT_EQ(std::vector<std::uint8_t>(blob.begin(), blob.end()), bytes);
    ASSERT_EQ(values.step(), Platform::kSQLiteRow);
    // A NULL could look just as empty here; the column type check above is what tells the two
    // apart.
    EXPECT_TRUE(values.columnBlob(0).empty());
}

TEST_F(SQLiteConnectionTest, DataOutlivesTheConnectionInTheFile) {
    ASSERT_EQ(db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (7);"), Platform::kSQLiteOK);
    // The old connection is closed before the new one opens, so the value read next has to come
    // from the file.
    db.reset();
    db = SQLiteConnection::open(path());
    ASSERT_TRUE(db);
    EXPECT_EQ(integerOf("SELECT x FROM t"), 7);
    EXPECT_EQ(db->totalChanges(), 0);  // counted per connection

    std::string error;
    // SQLite creates a missing database file but not missing folders. The result is null, and with
    // no connection to ask, the reason comes through the string argument.
    EXPECT_FALSE(SQLiteConnection::open(sandbox.root() + "/missing/folder/x.db", &error));
    EXPECT_EQ(error, "unable to open database file");
}

TEST_F(SQLiteConnectionTest, PrepareTakesTheFirstStatementAndSaysWhereTheRestStarts) {
    const std::string sql = "SELECT 1; SELECT 2";
    SQLiteStatement statement;
    std::size_t tail = 0;
    ASSERT_EQ(db->prepare(sql, statement, &tail), Platform::kSQLiteOK);
    // The tail is a byte offset into sql: "SELECT 1;" takes nine bytes, so it is 9 and the rest
    // keeps its leading space.
    EXPECT_EQ(sql.substr(tail), " SELECT 2");
    ASSERT_EQ(statement.step(), Platform::kSQLiteRow);
    EXPECT_EQ(statement.columnInteger(0), 1);

    // Only space and comments: success without a statement.
    EXPECT_EQ(db->prepare("  -- nothing\n", statement, &tail), Platform::kSQLiteOK);
    // The object still held "SELECT 1" before this call, so prepare must also clear an earlier
    // statement when it finds none.
    EXPECT_FALSE(statement);
}

TEST_F(SQLiteConnectionTest, FailuresLeaveTheirCodeAndMessageOnTheConnection) {
    ASSERT_EQ(db->exec("CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES (1);"), Platform::kSQLiteOK);
    // The first two fail while being prepared; the third compiles and fails only when stepped,
    // since the row with 1 already exists. Both ways must leave code and message on the
    // connection, even though run() has destroyed its statement by then.
    const struct {
        const char* sql;
        int code;
        const char* message;
    } cases[] = {
        {"SELEC 1", Platform::kSQLiteError, "near \"SELEC\": syntax error"},
        {"SELECT * FROM missing", Platform::kSQLiteError, "no such table: missing"},
        {"INSERT INTO t VALUES (1)", Platform::kSQLiteConstraint, "UNIQUE constraint failed: t.x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.sql), c.code) << c.sql;
        EXPECT_EQ(db->errorCode(), c.code) << c.sql;
        EXPECT_EQ(db->errorMessage(), c.message) << c.sql;
    }
    EXPECT_EQ(db->exec("SELEC 1"), Platform::kSQLiteError);
    EXPECT_EQ(db->errorMessage(), "near \"SELEC\": syntax error");
}

TEST_F(SQLiteConnectionTest, TheAuthorizerSeesEachActionAndItsAnswerHolds) {
    ASSERT_EQ(db->exec("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 2);"), Platform::kSQLiteOK);
    std::vector<std::string> attached;
    // SQLite asks the callback about actions as it compiles SQL. The lambda holds a reference to
    // the local attached, while db belongs to the fixture and outlives it, so the callback must
    // not be used after this test's body ends.
    db->setAuthorizer([&](const SQLiteConnection::AuthorizerRequest& request) {
        if (request.action == SQLiteConnection::kActionAttach) {
            // The file name is a null pointer when SQLite cannot know it at compile time, and a
            // std::string must not be built from null.
            attached.push_back(request.first ? request.first : "(null)");
            return SQLiteConnection::AuthorizerAnswer::Deny;
        }
        // Reading column b is answered "ignore": it reads as NULL.
        const bool readsB = request.first && request.second && std::string(request.first) == "t" &&
                            std::string(request.second) == "b";
        return readsB ? SQLiteConnection::AuthorizerAnswer::Ignore
                      : SQLiteConnection::AuthorizerAnswer::Allow;
    });

    const std::string other = sandbox.sandbox().documentsDirectory() + "/other.db";
    EXPECT_EQ(run("ATTACH '" + other + "' AS o"), Platform::kSQLiteAuth);
    EXPECT_EQ(db->errorMessage(), "not authorized");
    EXPECT_EQ(run("ATTACH ? AS o"), Platform::kSQLiteAuth);  // a parameter is no literal
    // VACUUM INTO attaches its target file internally, so refusing the attach action stops it too.
    EXPECT_EQ(run("VACUUM INTO '" + other + "'"), Platform::kSQLiteAuth);
    EXPECT_EQ(attached, (std::vector<std::string>{other, "(null)", other}));

    // Prepared while the authorizer is still set, because the answer is worked into the statement
    // at that point. Column b holds 2 in the table but reads as NULL; column a is untouched.
    SQLiteStatement select = prepared("SELECT a, b FROM t");
    ASSERT_EQ(select.step(), Platform::kSQLiteRow);
    EXPECT_EQ(select.columnInteger(0), 1);
    EXPECT_EQ(select.columnType(1), Type::Null);

    db->setAuthorizer(nullptr);
    // The same statement that was refused above now runs, which shows that null really removes the
    // callback.
    EXPECT_EQ(run("ATTACH '" + other + "' AS o"), Platform::kSQLiteDone);
}

TEST_F(SQLiteConnectionTest, RegexpMatchesPosixExtendedExpressions) {
    // The argument is the longest pattern accepted, in bytes.
    ASSERT_TRUE(db->addRegexpFunction(8));
    // SQLite turns "X REGEXP Y" into regexp(Y, X), so the function form takes the pattern first.
    // The number 12 is matched as its text.
    const struct {
        const char* sql;
        int result;
    } matches[] = {
        {"SELECT 'abc' REGEXP 'b'", 1},        {"SELECT 'abc' REGEXP '^b'", 0},
        {"SELECT regexp('a+c$', 'xaaac')", 1}, {"SELECT 'ab' REGEXP '(a|x)b'", 1},
        {"SELECT 12 REGEXP '^[0-9]+$'", 1},    {"SELECT 'ABC' REGEXP 'b'", 0},
    };
    for (const auto& m : matches) EXPECT_EQ(integerOf(m.sql), m.result) << m.sql;

    // A NULL on either side is an error here, unlike most SQL operators, which would give NULL.
    const struct {
        const char* sql;
        const char* message;
    } failures[] = {
        {"SELECT NULL REGEXP 'a'", "SQL function regexp() called with invalid arguments."},
        {"SELECT 'a' REGEXP NULL", "SQL function regexp() called with invalid arguments."},
        {"SELECT 'a' REGEXP '('", "error compiling regular expression"},
        {"SELECT 'a' REGEXP 'aaaaaaaaa'", "error compiling regular expression"},  // 9 bytes > 8
    };
    for (const auto& f : failures) {
        EXPECT_EQ(run(f.sql), Platform::kSQLiteError) << f.sql;
        EXPECT_EQ(db->errorMessage(), f.message) << f.sql;
    }
    EXPECT_EQ(integerOf("SELECT 'aaaaaaaa' REGEXP 'aaaaaaaa'"), 1);  // exactly the limit

    // Nested repetitions that would make the C library lay out thousands of copies are refused
    // before it sees them, however short the pattern.
    auto wide = SQLiteConnection::open(":memory:");
    // With room for 1000 bytes, these short patterns cannot be refused for their length, only for
    // their repetitions: "(a{1,100}){1,100}" asks for up to 100 times 100, or 10000, copies of
    // "a".
    ASSERT_TRUE(wide && wide->addRegexpFunction(1000));
    for (const char* pattern : {"(a{1,100}){1,100}", "a{1,3000}", "(x+){40}{40}"}) {
        EXPECT_EQ(wide->exec("SELECT 'a' REGEXP '" + std::string(pattern) + "'"),
                  Platform::kSQLiteError)
            << pattern;
        EXPECT_EQ(wide->errorMessage(), "error compiling regular expression") << pattern;
    }
    // Nesting as such is allowed: 20 times 20 makes at most 400 copies.
    EXPECT_EQ(wide->exec("SELECT 'a' REGEXP '^(a{1,20}){1,20}$'"), Platform::kSQLiteOK);

    // Each connection has its own functions.
    auto other = SQLiteConnection::open(":memory:");
    ASSERT_TRUE(other);
    // SQLite parses the operator but supplies no function for it, so a connection without
    // addRegexpFunction fails.
    EXPECT_EQ(other->exec("SELECT 'a' REGEXP 'a'"), Platform::kSQLiteError);
    EXPECT_EQ(other->errorMessage(), "no such function: REGEXP");
}

// Temporary tables and sorts never become files in the machine's temporary folder.
TEST_F(SQLiteConnectionTest, EveryConnectionKeepsItsTemporaryStorageInMemory) {
    auto memory = SQLiteConnection::open(":memory:");
    ASSERT_TRUE(memory);
    // Both a file database and an in-memory one are checked, as the setting is kept per
    // connection.
    for (SQLiteConnection* connection : {db.get(), memory.get()}) {
        SQLiteStatement statement;
        ASSERT_EQ(connection->prepare("PRAGMA temp_store", statement), Platform::kSQLiteOK);
        ASSERT_EQ(statement.step(), Platform::kSQLiteRow);
        EXPECT_EQ(statement.columnInteger(0), 2);  // MEMORY
    }
}

// A second connection to a file that another one holds locked waits for the lock instead of
// failing at once as busy.
TEST_F(SQLiteConnectionTest, AConnectionWaitsForALockHeldByAnother) {
    // The transaction stays open when exec returns, so db goes on holding the exclusive lock until
    // the thread commits.
    ASSERT_EQ(db->exec("CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);"),
              Platform::kSQLiteOK);
    auto second = SQLiteConnection::open(path());
    ASSERT_TRUE(second);
    // Taken before the thread starts, so the measured time includes its whole 300 ms sleep. Until
    // the join, only that thread uses db and this one uses only second.
    const auto started = std::chrono::steady_clock::now();
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        db->exec("COMMIT");
    });
    // Counting the schema rows makes SQLite read the file, which the exclusive lock prevents until
    // the commit.
    const int rc = second->exec("SELECT count(*) FROM sqlite_master;");
    const auto waited = std::chrono::steady_clock::now() - started;
    // Joined before the checks, so the thread is finished with db before the fixture destroys it.
    holder.join();
    EXPECT_EQ(rc, Platform::kSQLiteOK) << second->errorMessage();
    EXPECT_GE(waited, std::chrono::milliseconds(250));
}

}  // namespace
