/*
 * Drives a SQLitePlugin through its actions in a temporary sandbox and checks the answers, log
 * lines, files on disk and open descriptors. Requests go through the fixture's harness to the
 * plugin, and the answer comes back as a status with an optional message; sql() and sqlError()
 * also check that status themselves. The plugin keeps open databases by name between calls, so
 * within a test a database must be opened before statements run on it, and what a later step finds
 * depends on the earlier ones. Log counts likewise add up from the start of the fixture unless the
 * test clears them. Two derived fixtures extend the set-up, one with a database file in the app
 * bundle and one with an open, empty database named s.db.
 */
#include "Plugins/sqlite-storage/SQLitePlugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "tests/Plugins/sqlite-storage/SQLitePluginTestSupport.h"

namespace fs = std::filesystem;

namespace sqlite_test {
namespace {

using ::testing::ElementsAre;

// The base of the two fixtures further down. Their SetUp runs this one first, because a plugin
// must be running before they can open a database.
class SQLitePluginTest : public SQLitePluginFixture {};

// Wraps a string for comparison with an answer's optional message. An answer without a message
// compares unequal, so the check fails without reading an absent value.
QRLValue text(const std::string& s) {
    return QRLValue(s);
}

// ---------------------------------------------------------------------------------------------
// Locations

TEST_F(SQLitePluginTest, InitialisesTheThreeLocationsAndMarksLocalDatabaseNotForBackup) {
    const std::string nosync = library() + "/LocalDatabase";
    EXPECT_EQ(plugin->locationPath("docs"), docs());
    EXPECT_EQ(plugin->locationPath("libs"), library());
    EXPECT_EQ(plugin->locationPath("nosync"), nosync);
    EXPECT_TRUE(fs::is_directory(nosync));
    EXPECT_TRUE(Platform::ExcludeFromBackup::isExcluded(nosync));
    const std::vector<std::string> expectedLines = {
        "Initializing SQLitePlugin",
        "Detected docs path: " + docs(),
        "Detected Library path: " + library(),
        "no cloud sync at path: " + nosync,
    };
    // A superset match accepts the lines in whatever order they come and tolerates additional
    // ones, so a new start-up message does not break this test.
    EXPECT_THAT(log.lines(), ::testing::IsSupersetOf(expectedLines));
    EXPECT_FALSE(log.contains("WARNING"));  // this engine has FTS3, FTS4 and R-tree

    // Full-text search works through the plugin.
    ASSERT_EQ(openDb("fts.db").status, kOK);
    sql("fts.db", "CREATE VIRTUAL TABLE notes USING fts4(body)");
    sql("fts.db", "INSERT INTO notes(body) VALUES ('the quick brown fox'), ('lazy dogs')");
    EXPECT_EQ(sql("fts.db", "SELECT body FROM notes WHERE notes MATCH 'quick'")["rows"],
              QRLValue::parse(R"([{"body":"the quick brown fox"}])"));
}

TEST_F(SQLitePluginTest, AnExistingLocalDatabaseFolderIsTakenAsItIs) {
    const std::string nosync = library() + "/LocalDatabase";
    // SetUp has already started one plugin, which made the folder and set the flag. Clearing the
    // flag here is what makes a second setting of it visible after the restart below.
    ASSERT_TRUE(Platform::ExcludeFromBackup::setExcluded(nosync, false));
    // The first start logged the same "no cloud sync" line. Without this the count below would be
    // 2, not 1.
    log.clear();
    startPlugin();
    EXPECT_EQ(log.count("no cloud sync at path: " + nosync), 1u);
    EXPECT_FALSE(Platform::ExcludeFromBackup::isExcluded(nosync));  // the flag is not set again
}

TEST_F(SQLitePluginTest, WithoutALocalDatabaseFolderNosyncFallsBackToTheLibrary) {
    fs::remove_all(library());  // the folder's parent is missing, so it cannot be made
    log.clear();
    startPlugin();
    EXPECT_EQ(plugin->locationPath("nosync"), library());
    EXPECT_TRUE(log.contains("WARNING: error adding LocalDatabase directory: "));
}

// ---------------------------------------------------------------------------------------------
// open, close, delete

TEST_F(SQLitePluginTest, OpenCloseAndDeleteAnswersAndLogLines) {
    // openDb leaves "dblocation" out of the request when no location is passed, so this open also
    // shows that the default location is "docs".
    auto r = openDb("one.db");
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(r.message, text("Database opened"));
    EXPECT_TRUE(fs::exists(docs() + "/one.db"));
    EXPECT_EQ(log.count("open full db path: " + docs() + "/one.db"), 1u);
    EXPECT_EQ(log.count("Good news: SQLite is thread safe!"), 1u);

    // Reopening the name reuses the connection and does not look at the other location.
    r = openDb("one.db", "libs");
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(r.message, text("Database opened"));
    EXPECT_FALSE(fs::exists(library() + "/one.db"));
    EXPECT_EQ(log.count("Reusing existing database connection for db name one.db"), 1u);

    ASSERT_EQ(openDb("two.db", "nosync").status, kOK);
    EXPECT_TRUE(fs::exists(library() + "/LocalDatabase/two.db"));
    ASSERT_EQ(openDb("three.db", "libs").status, kOK);
    EXPECT_TRUE(fs::exists(library() + "/three.db"));

    // "path" takes the name that was given to open, not a file path; open itself calls this key
    // "name".
    r = call("close", {{"path", "one.db"}});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(r.message, text("DB closed"));
    EXPECT_EQ(log.count("close db name: one.db"), 1u);
    // The log line tells only that close was asked for. Zero descriptors on the file shows that
    // the engine has really let go of it.
    EXPECT_EQ(openDescriptorsFor(docs() + "/one.db"), 0);

    // The first close took the name off the plugin's list, so closing again is an error and not a
    // silent success.
    r = call("close", {{"path", "one.db"}});
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(r.message, text("Specified db was not open"));
    EXPECT_EQ(log.count("close: db name was not open: one.db"), 1u);

    r = call("close", QRLValue::object());
    EXPECT_EQ(r.message, text("You must specify database path"));
    EXPECT_EQ(log.count("No db name specified for close"), 1u);

    // Delete of an open database removes the file, drops and closes the connection.
    r = call("delete", {{"path", "two.db"}, {"dblocation", "nosync"}});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(r.message, text("DB deleted"));
    EXPECT_FALSE(fs::exists(library() + "/LocalDatabase/two.db"));
    EXPECT_EQ(log.count("delete full db path: " + library() + "/LocalDatabase/two.db"), 1u);
    // openDescriptorsFor also counts links that end in " (deleted)". A connection still holding
    // the removed file would therefore be counted here, although the file can no longer be found
    // by its path.
    EXPECT_EQ(openDescriptorsFor(library() + "/LocalDatabase/two.db"), 0);
    EXPECT_EQ(sqlError("two.db", "SELECT 1"), text("No such database, you must open it first"));

    // three.db exists in "libs" and is open under that name, yet delete goes by the location in
    // the request. The file in "libs" must survive, which is checked below.
    r = call("delete", {{"path", "three.db"}});  // "docs" by default: not there
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(r.message, text("The database does not exist on that path"));
    EXPECT_EQ(log.count("delete: db was not found: " + docs() + "/three.db"), 1u);
    EXPECT_TRUE(fs::exists(library() + "/three.db"));

    // For delete, an unknown location gives the same answer as a missing file. For open, it gives
    // the answer for a missing name, as the next test shows.
    r = call("delete", {{"path", "three.db"}, {"dblocation", "elsewhere"}});
    EXPECT_EQ(r.message, text("The database does not exist on that path"));

    r = call("delete", {{"dblocation", "libs"}});
    EXPECT_EQ(r.message, text("You must specify database path"));
    EXPECT_EQ(log.count("No db name specified for delete"), 1u);
}

TEST_F(SQLitePluginTest, OpenWithoutAUsableNameOrLocationIsRefused) {
    // In order: no name, an unknown location, a name that is not a string, and a location that is
    // not a string. They share one message, so the request is printed with a failure to tell them
    // apart.
    const QRLValue requests[] = {
        QRLValue::object(),
        {{"name", "a.db"}, {"dblocation", "cloud"}},
        {{"name", 42}},
        {{"name", "a.db"}, {"dblocation", 1}},
    };
    for (const auto& request : requests) {
        const auto r = call("open", request);
        EXPECT_EQ(r.status, kERROR) << request.dump();
        EXPECT_EQ(r.message, text("You must specify database name")) << request.dump();
    }
    EXPECT_EQ(log.count("No db name specified for open"), std::size(requests));
    // The thread safety line is logged once per open request, even when the request is refused.
    EXPECT_EQ(log.count("Good news: SQLite is thread safe!"), std::size(requests));
}

TEST_F(SQLitePluginTest, EngineOpenFailuresEnterNothingAndLeaveNothingOpen) {
    // A file that is not a database: the engine opens it, the test query fails.
    const std::string garbage = docs() + "/garbage.db";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the plugin opens the file.
    std::ofstream(garbage) << std::string(4096, 'x');
    auto r = openDb("garbage.db");
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(r.message, text("Unable to open DB with key"));
    EXPECT_EQ(openDescriptorsFor(garbage), 0);
    // The failed open must not leave the name behind, or this statement would run on a connection
    // that is of no use.
    EXPECT_EQ(sqlError("garbage.db", "SELECT 1"), text("No such database, you must open it first"));

    // A location that has gone: the engine cannot open the file at all.
    fs::remove_all(docs());
    r = openDb("gone.db");
    EXPECT_EQ(r.status, kERROR);
    // The message lacks "with key", which tells this failure, where no file could be opened, from
    // the one above, where the file opened but could not be read as a database.
    EXPECT_EQ(r.message, text("Unable to open DB"));
    EXPECT_EQ(sqlError("gone.db", "SELECT 1"), text("No such database, you must open it first"));
}

TEST_F(SQLitePluginTest, DestroyingThePluginClosesEveryConnection) {
    ASSERT_EQ(openDb("a.db").status, kOK);
    ASSERT_EQ(openDb("b.db", "libs").status, kOK);
    // Checks that the descriptor count sees the open file at all; without it the zero counts below
    // would prove little.
    EXPECT_EQ(openDescriptorsFor(docs() + "/a.db"), 1);
    // The harness was given the same shared pointer, so this alone does not destroy the plugin.
    // The connections close when the harness goes too.
    plugin.reset();
    harness.reset();  // the last owner
    EXPECT_EQ(openDescriptorsFor(docs() + "/a.db"), 0);
    EXPECT_EQ(openDescriptorsFor(library() + "/b.db"), 0);
}

// ---------------------------------------------------------------------------------------------
// Prepopulated databases

class SQLitePluginResourceTest : public SQLitePluginTest {
  protected:
    void SetUp() override {
        SQLitePluginTest::SetUp();
        // A database with one row, made with the plugin, placed in the bundle's www folder.
        ASSERT_EQ(openDb("seed.db").status, kOK);
        sql("seed.db", "CREATE TABLE fruit(name TEXT)");
        sql("seed.db", "INSERT INTO fruit VALUES ('apple')");
        // Closing before the copy ensures that no connection is still using the file while it is
        // duplicated.
        ASSERT_EQ(call("close", {{"path", "seed.db"}}).status, kOK);
        fs::create_directories(bundle.path() + "/www");
        // The copy gets another name than the original in docs. When a test opens prepop.db, the
        // row 'apple' can therefore have come only from the bundle.
        fs::copy_file(docs() + "/seed.db", bundle.path() + "/www/prepop.db");
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
    }
    // The main bundle is set through a static call and outlives this fixture. Resetting it keeps
    // later tests from looking up resources in this test's temporary folder.
    void TearDown() override { Platform::Bundle::setMainBundle(nullptr); }

    Platform::Testing::TemporaryDirectory bundle;
};

TEST_F(SQLitePluginResourceTest, CopiesThePrepopulatedFileWhenTheKeyIsPresentWhateverItsValue) {
    ASSERT_EQ(call("open", {{"name", "prepop.db"}, {"createFromResource", false}}).status, kOK);
    EXPECT_EQ(sql("prepop.db", "SELECT name FROM fruit")["rows"],
              QRLValue::parse(R"([{"name":"apple"}])"));
    EXPECT_EQ(log.count("Found prepopulated DB: " + bundle.path() + "/www/prepop.db"), 1u);
    EXPECT_EQ(log.count("Copied prepopulated DB content to: " + docs() + "/prepop.db"), 1u);
}

TEST_F(SQLitePluginResourceTest, NeverCopiesWithoutTheKeyOrOverAnExistingFile) {
    ASSERT_EQ(call("open", {{"name", "prepop.db"}, {"dblocation", "libs"}}).status, kOK);
    // The missing table is a plain SQL error, which the plugin reports as code 5. It shows that
    // open made a new file and did not take the one from the bundle.
    EXPECT_EQ(sqlError("prepop.db", "SELECT name FROM fruit")["code"], 5);  // an empty database
    // Needed for the next open to be a real one: opening a name that is still open just reuses the
    // connection, and the check for an existing file would not be exercised.
    ASSERT_EQ(call("close", {{"path", "prepop.db"}}).status, kOK);

    ASSERT_EQ(
        call("open", {{"name", "prepop.db"}, {"dblocation", "libs"}, {"createFromResource", 1}})
            .status,
        kOK);
    EXPECT_EQ(sqlError("prepop.db", "SELECT name FROM fruit")["code"],
              5);  // the existing file stays
    EXPECT_FALSE(log.contains("Found prepopulated DB"));

    // No such resource: an empty database is created and nothing is logged.
    ASSERT_EQ(call("open", {{"name", "other.db"}, {"createFromResource", true}}).status, kOK);
    EXPECT_TRUE(fs::exists(docs() + "/other.db"));
}

TEST_F(SQLitePluginResourceTest, AFailedCopyIsLoggedAndTheOpenGoesOn) {
    fs::create_directory(bundle.path() + "/www/folder.db");  // found, but not a file to copy
    const auto r = call("open", {{"name", "folder.db"}, {"createFromResource", true}});
    EXPECT_EQ(r.status, kOK);
    EXPECT_TRUE(log.contains("Unable to copy DB file: "));
    // The query succeeding with a count of 0 shows that the failed copy left a usable, empty
    // database.
    EXPECT_EQ(sql("folder.db", "SELECT count(*) AS n FROM sqlite_master")["rows"][0]["n"], 0.0);
}

// ---------------------------------------------------------------------------------------------
// Statements and rows

class SQLitePluginStatementTest : public SQLitePluginTest {
  protected:
    void SetUp() override {
        SQLitePluginTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests below can rely
        // on s.db being open.
        ASSERT_EQ(openDb("s.db").status, kOK);
    }
};

TEST_F(SQLitePluginStatementTest, ReportsRowsAffectedAndInsertId) {
    sql("s.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
    // One INSERT with two rows gives ids 1 and 2. rowsAffected counts both rows, while insertId is
    // the id of the last one.
    auto result = sql("s.db", "INSERT INTO t(v) VALUES (?), (?)", {1, 2});
    EXPECT_EQ(result, QRLValue::parse(R"({"rows":[],"rowsAffected":2,"insertId":2})"));

    // A later SELECT still carries the connection's last inserted row id.
    result = sql("s.db", "SELECT count(*) AS n FROM t");
    EXPECT_EQ(result["rowsAffected"], 0);
    EXPECT_EQ(result["insertId"], 2);
    EXPECT_EQ(result["rows"][0]["n"], 2.0);

    result = sql("s.db", "UPDATE t SET v = v + 1");
    EXPECT_EQ(result["rowsAffected"], 2);

    // A statement text with two statements runs only the first.
    sql("s.db", "DELETE FROM t WHERE id = 1; DELETE FROM t");
    EXPECT_EQ(sql("s.db", "SELECT id FROM t")["rows"], QRLValue::parse(R"([{"id":2.0}])"));

    // A text with no statement at all runs as an empty statement.
    EXPECT_EQ(sql("s.db", "  -- nothing")["rows"], QRLValue::array());
}

TEST_F(SQLitePluginStatementTest, FreshConnectionWithoutChangesHasNoInsertId) {
    const auto result = sql("s.db", "SELECT 1 AS one");
    // The "insertId" key is absent, not 0 or null. Comparing the whole object also catches an
    // unexpected extra key.
    EXPECT_EQ(result, QRLValue::parse(R"({"rows":[{"one":1.0}],"rowsAffected":0})"));
}

TEST_F(SQLitePluginStatementTest, BindsEachKindOfValue) {
    // Booleans are bound as the texts "1" and "0", and arrays and objects as their JSON text,
    // which comes back as a string and is not parsed. An unsigned value above the signed 64-bit
    // range is bound as a real. The string with a NUL byte is built with its length, 3, since a
    // plain literal would end after "a".
    struct Case {
        QRLValue param;
        const char* type;
        QRLValue value;
    } cases[] = {
        {nullptr, "null", nullptr},
        {true, "text", "1"},
        {false, "text", "0"},
        {7, "integer", 7.0},
        {-3000000000LL, "integer", -3000000000.0},
        {9007199254740993LL, "integer", 9007199254740992.0},  // 2^53 + 1 comes back as 2^53
        {std::numeric_limits<std::uint64_t>::max(), "real", 18446744073709551615.0},
        {2.5, "real", 2.5},
        {"héllo", "text", "héllo"},
        {std::string("a\0b", 3), "text", std::string("a\0b", 3)},  // NUL bytes kept
        {QRLValue::array({1, "x"}), "text", R"([1,"x"])"},
        {{{"k", true}}, "text", R"({"k":true})"},
    };
    for (const auto& c : cases) {
        // Numbering the placeholder ?1 uses the single parameter twice, so one row shows both the
        // storage class the engine saw and the value after the round trip.
        const auto result = sql("s.db", "SELECT typeof(?1) AS type, ?1 AS value", {c.param});
        EXPECT_EQ(result["rows"][0]["type"], c.type) << c.param.dump();
        EXPECT_EQ(result["rows"][0]["value"], c.value) << c.param.dump();
    }
}

TEST_F(SQLitePluginStatementTest, SurplusParametersAreIgnoredAndMissingOnesAreNull) {
    EXPECT_EQ(sql("s.db", "SELECT ? AS a", {1, 2, 3})["rows"], QRLValue::parse(R"([{"a":1.0}])"));
    EXPECT_EQ(sql("s.db", "SELECT ? AS a, ? AS b", {1})["rows"],
              QRLValue::parse(R"([{"a":1.0,"b":null}])"));
    // The sql helper leaves out "params" only for null, so an empty array does reach the plugin as
    // "params": [].
    EXPECT_EQ(sql("s.db", "SELECT ? AS a", QRLValue::array())["rows"],
              QRLValue::parse(R"([{"a":null}])"));
}

TEST_F(SQLitePluginStatementTest, ConvertsColumnsByStorageClass) {
    // The bytes c3 28 are not valid UTF-8, because c3 needs a continuation byte after it. Such a
    // text column is left out of its row: "bad" has no key, and "kept" stays 3 because its second
    // column is dropped. Blobs come back as base64, so 00 ff 10 becomes "AP8Q" and an empty blob
    // an empty string.
    const auto rows =
        sql("s.db",
            "SELECT x'00ff10' AS blob, x'' AS empty, CAST(x'c328' AS TEXT) AS bad, 'ok' AS good, "
            "NULL AS nul, 1.5 AS real, 1 AS dup, 2 AS dup, 3 AS kept, CAST(x'c328' AS TEXT) AS "
            "kept")["rows"];
    ASSERT_EQ(rows.size(), 1u);
    // Of two columns with one name the later gives the value, unless it is left out.
    EXPECT_EQ(rows[0], QRLValue::parse(R"({"blob":"AP8Q","empty":"","good":"ok","nul":null,)"
                                       R"("real":1.5,"dup":2.0,"kept":3.0})"));

    // Infinities cannot be JSON numbers: they come back as null, so the answer can be written.
    EXPECT_EQ(sql("s.db", "SELECT 1e999 AS up, -1e999 AS down")["rows"],
              QRLValue::parse(R"([{"up":null,"down":null}])"));
    // lastResult is the answer to the query just above. The JSON writer must accept it, which it
    // could not do with an infinity left inside.
    EXPECT_TRUE(Platform::JSONSerialization::write(*delegate->lastResult().message,
                                                   Platform::JSONSerialization::Layout::Compact));

    // Rows come back in the engine's order, one object each.
    sql("s.db", "CREATE TABLE r(n)");
    sql("s.db", "INSERT INTO r VALUES (3), (1), (2)");
    EXPECT_EQ(sql("s.db", "SELECT n FROM r ORDER BY n DESC")["rows"],
              QRLValue::parse(R"([{"n":3.0},{"n":2.0},{"n":1.0}])"));
}

TEST_F(SQLitePluginStatementTest, EngineFailuresBecomeErrorRecordsWithWebCodes) {
    sql("s.db", "CREATE TABLE u(k UNIQUE)");
    sql("s.db", "INSERT INTO u VALUES (1)");

    auto error = sqlError("s.db", "SELEKT 1");
    EXPECT_EQ(error, QRLValue::parse(R"({"code":5,"message":"near \"SELEKT\": syntax error"})"));

    error = sqlError("s.db", "INSERT INTO u VALUES (1)");
    EXPECT_EQ(error["code"], 6);
    EXPECT_EQ(error["message"], "UNIQUE constraint failed: u.k");

    // A database that may not grow past its pages is full.
    sql("s.db", "CREATE TABLE big(b)");
    const auto pages = sql("s.db", "PRAGMA page_count")["rows"][0]["page_count"].get<double>();
    sql("s.db", "PRAGMA max_page_count = " + std::to_string(static_cast<int>(pages)));
    // With the limit set to the current page count the file cannot grow, and 100000 bytes exceed
    // even the largest SQLite page of 65536 bytes, so the insert must ask for new pages.
    error = sqlError("s.db", "INSERT INTO big VALUES (zeroblob(100000))");
    EXPECT_EQ(error["code"], 4);
    EXPECT_EQ(error["message"], "database or disk is full");

    // Every other engine failure is an unknown error.
    error = sqlError("s.db", "ATTACH '/' AS root");
    EXPECT_EQ(error["code"], 0);
    EXPECT_EQ(error["message"], "not authorized");

    // Checks the mapping directly: the engine's general error 1 gives 5, constraint 19 gives 6 and
    // full 13 gives 4. The engine's busy code, also 5, is outside these and gives 0, so the two
    // number ranges must not be mixed up.
    EXPECT_EQ(SQLitePlugin::mapSQLiteErrorCode(1), 5);
    EXPECT_EQ(SQLitePlugin::mapSQLiteErrorCode(19), 6);
    EXPECT_EQ(SQLitePlugin::mapSQLiteErrorCode(13), 4);
    EXPECT_EQ(SQLitePlugin::mapSQLiteErrorCode(5), 0);
}

TEST_F(SQLitePluginStatementTest, RequestFaultsAreCheckedInOrder) {
    // The checks run in this order: database name, open database, sql text, params. The third case
    // lacks both an open database and a query, and gets the database message, which shows which
    // check comes first. A value of the wrong type, such as dbname 3 or a string for "ex", is
    // answered like a missing one.
    struct Case {
        QRLValue request;
        QRLValue message;
    } cases[] = {
        {{{"ex", {{"sql", "SELECT 1"}}}}, "You must specify database path"},
        {{{"dbargs", {{"dbname", 3}}}, {"ex", {{"sql", "SELECT 1"}}}},
         "You must specify database path"},
        {{{"dbargs", {{"dbname", "never.db"}}}}, "No such database, you must open it first"},
        {{{"dbargs", {{"dbname", "s.db"}}}}, "You must specify a sql query to execute"},
        {{{"dbargs", {{"dbname", "s.db"}}}, {"ex", "SELECT 1"}},
         "You must specify a sql query to execute"},
        {{{"dbargs", {{"dbname", "s.db"}}}, {"ex", {{"sql", "SELECT ?"}, {"params", 1}}}},
         "Invalid sql query: \"params\" must be an array"},
    };
    for (const auto& c : cases) {
        const auto r = call("executeSql", c.request);
        EXPECT_EQ(r.status, kERROR) << c.request.dump();
        EXPECT_EQ(r.message, c.message) << c.request.dump();
    }
}

TEST_F(SQLitePluginStatementTest, EveryActionRefusesAnArgumentThatIsNotAnObject) {
    // These are whole argument lists, passed with callWith because call would wrap them in another
    // array. They stand for no first argument, a string, a null and a nested array.
    const QRLValue arguments[] = {QRLValue::array(), QRLValue::array({"s.db"}),
                                  QRLValue::array({nullptr}),
                                  QRLValue::array({QRLValue::array({1})})};
    for (const char* action : {"open", "close", "delete", "executeSql", "backgroundExecuteSql",
                               "executeSqlBatch", "backgroundExecuteSqlBatch"}) {
        for (const auto& args : arguments) {
            const auto r = callWith(action, args);
            EXPECT_EQ(r.status, kERROR) << action << " " << args.dump();
            EXPECT_EQ(r.message,
                      text("Invalid arguments: the first argument must be a JSON object"))
                << action << " " << args.dump();
        }
    }
    EXPECT_TRUE(fs::exists(docs() + "/s.db"));  // delete removed nothing
}

// ---------------------------------------------------------------------------------------------
// Batches

TEST_F(SQLitePluginStatementTest, BatchReportsEveryStatementInItsOwnEntry) {
    const QRLValue request = {
        {"dbargs", {{"dbname", "s.db"}}},
        {"executes",
         {
             {{"sql", "CREATE TABLE b(x)"}, {"qid", 1}},
             {{"sql", "INSERT INTO nowhere VALUES (1)"}, {"qid", "two"}},
             {{"sql", "INSERT INTO b VALUES (?)"}, {"params", {5}}},
             {{"sql", "SELECT ?"}, {"params", "oops"}, {"qid", 4}},
             "not a statement",
         }},
    };
    const auto r = call("executeSqlBatch", request);
    // The batch as a whole answers OK even though three of its five entries fail, so the page has
    // to look at each entry's "type".
    ASSERT_EQ(r.status, kOK);
    const auto expected = QRLValue::parse(R"([
        {"qid":1,"type":"success","result":{"rows":[],"rowsAffected":0}},
        {"qid":"two","type":"error","error":{"code":5,"message":"no such table: nowhere"},
         "result":{"code":5,"message":"no such table: nowhere"}},
        {"qid":null,"type":"success","result":{"rows":[],"rowsAffected":1,"insertId":1}},
        {"qid":4,"type":"error","error":"Invalid sql query: \"params\" must be an array",
         "result":"Invalid sql query: \"params\" must be an array"},
        {"qid":null,"type":"error","error":"You must specify a sql query to execute",
         "result":"You must specify a sql query to execute"}
    ])");
    // The "qid" comes back with the type it was sent, number or string, and as null when it was
    // left out. A failed entry carries its error twice, under "error" and under "result". The
    // INSERT after the first failure still runs, so one bad statement does not stop the batch.
    EXPECT_EQ(*r.message, expected);
    EXPECT_EQ(sql("s.db", "SELECT x FROM b")["rows"], QRLValue::parse(R"([{"x":5.0}])"));
}

TEST_F(SQLitePluginStatementTest, BatchOnAMissingDatabaseOrWithoutStatements) {
    auto r = call("executeSqlBatch",
                  {{"dbargs", {{"dbname", "never.db"}}}, {"executes", {{{"sql", "SELECT 1"}}}}});
    // Unlike executeSql, which fails outright here, the batch succeeds and puts the error into the
    // statement's own entry.
    ASSERT_EQ(r.status, kOK);
    EXPECT_EQ(*r.message, QRLValue::parse(R"([{"qid":null,"type":"error",
        "error":"No such database, you must open it first","result":"No such database, you must open it first"}])"));

    // Leaving out "executes" counts as an empty batch and gives an empty array, whereas a value of
    // another type is refused below.
    r = call("executeSqlBatch", {{"dbargs", {{"dbname", "s.db"}}}});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(*r.message, QRLValue::array());

    // With one pair of braces fewer than in the first request, "executes" becomes a single object
    // and not an array holding one.
    r = call("executeSqlBatch",
             {{"dbargs", {{"dbname", "s.db"}}}, {"executes", {{"sql", "SELECT 1"}}}});
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(r.message, text("Invalid arguments: \"executes\" must be an array of sql queries"));
}

TEST_F(SQLitePluginStatementTest, BatchTransactionsAreThePagesOwnStatements) {
    sql("s.db", "CREATE TABLE tx(x)");
    // The unquoted oops is read as a column name and fails. The plugin neither stops there nor
    // ends the transaction, so the page's own ROLLBACK still has one to undo.
    const QRLValue request = {{"dbargs", {{"dbname", "s.db"}}},
                              {"executes",
                               {{{"sql", "BEGIN"}},
                                {{"sql", "INSERT INTO tx VALUES (1)"}},
                                {{"sql", "INSERT INTO tx VALUES (oops)"}},
                                {{"sql", "ROLLBACK"}}}}};
    const auto r = call("executeSqlBatch", request);
    ASSERT_EQ(r.status, kOK);
    std::vector<std::string> types;
    for (const auto& entry : *r.message) types.push_back(entry["type"]);
    // The last "success" matters: had the plugin rolled back by itself after the error, ROLLBACK
    // would fail because no transaction is active.
    EXPECT_THAT(types, ElementsAre("success", "success", "error", "success"));
    EXPECT_EQ(sql("s.db", "SELECT count(*) AS n FROM tx")["rows"][0]["n"], 0.0);
}

// ---------------------------------------------------------------------------------------------
// regexp()

TEST_F(SQLitePluginStatementTest, RegexpMatchesPosixExtendedExpressions) {
    // A pattern may match anywhere in the subject unless it is anchored, so "b" is found in "abc"
    // but "^b" is not. Matching is case-sensitive, as the pattern "B" shows.
    struct Case {
        const char* subject;
        const char* pattern;
        double matched;
    } cases[] = {
        {"abc", "b", 1}, {"abc", "^b", 0}, {"abc", "^a(b|x)c$", 1}, {"abc", "B", 0}, {"", "^$", 1},
    };
    for (const auto& c : cases) {
        const auto rows = sql("s.db", "SELECT ? REGEXP ? AS m", {c.subject, c.pattern})["rows"];
        EXPECT_EQ(rows[0]["m"], c.matched) << c.subject << " ~ " << c.pattern;
    }
    // The engine turns "X REGEXP Y" into regexp(Y, X), so in the function form the pattern comes
    // first. The interval {2} needs two a's in a row, which "baab" has.
    EXPECT_EQ(sql("s.db", "SELECT regexp('a{2}', 'baab') AS m")["rows"][0]["m"], 1.0);

    // A NULL subject is an error here, not a NULL result as with many SQL operators, so a query
    // over a column with NULLs fails as a whole.
    auto error = sqlError("s.db", "SELECT NULL REGEXP 'a'");
    EXPECT_EQ(
        error,
        QRLValue::parse(
            R"({"code":5,"message":"SQL function regexp() called with invalid arguments."})"));
    error = sqlError("s.db", "SELECT 'abc' REGEXP '('");
    EXPECT_EQ(error,
              QRLValue::parse(R"({"code":5,"message":"error compiling regular expression"})"));

    // Patterns longer than the bound are refused before the C library sees them.
    const std::string longest(SQLitePlugin::kMaxRegexpPatternLength, 'a');
    EXPECT_EQ(sql("s.db", "SELECT ? REGEXP ? AS m", {longest, longest})["rows"][0]["m"], 1.0);
    error = sqlError("s.db", "SELECT ? REGEXP ? AS m", {longest + "a", longest + "a"});
    EXPECT_EQ(error["message"], "error compiling regular expression");
}

}  // namespace
}  // namespace sqlite_test
