// Background statements against closes, deletes and reopens on the main thread. Run under
// ThreadSanitizer (-DQRL_SANITIZE=thread) and AddressSanitizer to see what these prove.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "tests/Plugins/sqlite-storage/SQLitePluginTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sqlite_test {
namespace {

class SQLitePluginConcurrencyTest : public SQLitePluginFixture {
  protected:
    /// Starts an action and returns at once; its answer comes under `callbackId`.
    void start(const std::string& action, const std::string& callbackId, const QRLValue& argument) {
        harness->start(action, callbackId, QRLValue::array({argument}));
    }

    std::map<std::string, RecordedResult> resultsById() const {
        std::map<std::string, RecordedResult> byId;
        for (const auto& r : delegate->results()) byId[r.callbackId.value_or("")] = r;
        return byId;
    }

    /// Waits until the database's rollback journal exists: a write statement is running on it.
    static bool waitForJournal(const std::string& dbPath) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(dbPath + "-journal")) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    static constexpr const char* kLongInsert =
        "INSERT INTO t SELECT x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
        "c "
        "WHERE x < 1000000) SELECT x FROM c)";
};

TEST_F(SQLitePluginConcurrencyTest, BackgroundActionsAnswerLikeTheirForegroundForms) {
    ASSERT_EQ(openDb("bg.db").status, kOK);
    sql("bg.db", "CREATE TABLE t(x)");
    auto r = call("backgroundExecuteSql", single("bg.db", "INSERT INTO t VALUES (?)", {7}));
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(*r.message, QRLValue::parse(R"({"rows":[],"rowsAffected":1,"insertId":1})"));

    r = call("backgroundExecuteSqlBatch",
             {{"dbargs", {{"dbname", "bg.db"}}},
              {"executes", {{{"sql", "SELECT x FROM t"}, {"qid", 9}}}}});
    EXPECT_EQ(r.status, kOK);
    EXPECT_EQ(
        *r.message,
        QRLValue::parse(R"([{"qid":9,"type":"success","result":{"rows":[{"x":7.0}],"rowsAffected":0,
                                 "insertId":1}}])"));

    r = call("backgroundExecuteSql", single("nothere.db", "SELECT 1"));
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(r.message, QRLValue("No such database, you must open it first"));
}

TEST_F(SQLitePluginConcurrencyTest, CloseAndDeleteDoNotWaitForOrBreakARunningStatement) {
    for (const char* action : {"close", "delete"}) {
        SCOPED_TRACE(action);
        const std::string dbPath = docs() + "/long.db";
        ASSERT_EQ(openDb("long.db").status, kOK);
        sql("long.db", "CREATE TABLE IF NOT EXISTS t(x)");
        sql("long.db", "DELETE FROM t");
        delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
        harness->useDelegate(delegate);

        start("backgroundExecuteSql", "long", single("long.db", kLongInsert));
        ASSERT_TRUE(waitForJournal(dbPath));
        start(action, "stop", {{"path", "long.db"}});
        ASSERT_TRUE(delegate->waitForResults(2, 60s));

        // The close or delete answered first, while the statement was still running on the
        // connection; the statement then finished on it and committed.
        const auto results = delegate->results();
        EXPECT_EQ(results[0].callbackId, "stop");
        EXPECT_EQ(results[0].status, kOK);
        EXPECT_EQ(results[1].callbackId, "long");
        EXPECT_EQ(results[1].status, kOK);
        EXPECT_EQ((*results[1].message)["rowsAffected"], 1000000);
        EXPECT_EQ(openDescriptorsFor(dbPath), 0);  // and then it was closed

        if (std::string(action) == "close") {
            ASSERT_EQ(openDb("long.db").status, kOK);
            EXPECT_EQ(sql("long.db", "SELECT count(*) AS n FROM t")["rows"][0]["n"], 1000000.0);
            ASSERT_EQ(call("close", {{"path", "long.db"}}).status, kOK);
        } else {
            EXPECT_FALSE(fs::exists(dbPath));
        }
    }
}

// A close answers at once while the connection's last statement runs on; opening the same name
// right away waits for that statement to give up its lock rather than failing.
TEST_F(SQLitePluginConcurrencyTest, AReopenRightAfterCloseWaitsForTheRunningStatement) {
    const std::string dbPath = docs() + "/busy.db";
    ASSERT_EQ(openDb("busy.db").status, kOK);
    sql("busy.db", "CREATE TABLE t(x)");
    // A tiny page cache makes the insert write into the file as it goes, which needs the
    // file's exclusive lock for the rest of the statement.
    sql("busy.db", "PRAGMA cache_size = 1");
    sql("busy.db", "PRAGMA synchronous = OFF");
    const auto emptySize = fs::file_size(dbPath);
    delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    harness->useDelegate(delegate);

    start("backgroundExecuteSql", "insert", single("busy.db", kLongInsert));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fs::file_size(dbPath) <= emptySize + 64 * 1024) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
    start("close", "close", {{"path", "busy.db"}});
    start("open", "reopen", {{"name", "busy.db"}});
    ASSERT_TRUE(delegate->waitForResults(3, 60s));

    const auto byId = resultsById();
    EXPECT_EQ(byId.at("close").status, kOK);
    EXPECT_EQ(byId.at("reopen").message, QRLValue("Database opened"));
    EXPECT_EQ(byId.at("insert").status, kOK);
    EXPECT_EQ(sql("busy.db", "SELECT count(*) AS n FROM t")["rows"][0]["n"], 1000000.0);
}

// Many background batches on a few databases while the main thread closes, reopens and deletes
// them: every batch answers once, each entry either ran or found no database, and nothing
// touches `openDBs` or a connection unguarded (ThreadSanitizer reports it otherwise).
TEST_F(SQLitePluginConcurrencyTest, BackgroundBatchesRaceClosesReopensAndDeletes) {
    const std::vector<std::string> names = {"r0.db", "r1.db", "r2.db", "r3.db"};
    for (const auto& name : names) {
        ASSERT_EQ(openDb(name).status, kOK);
        sql(name, "CREATE TABLE IF NOT EXISTS t(x)");
    }
    delegate = std::make_shared<testing_support::RecordingCommandDelegate>();
    harness->useDelegate(delegate);

    constexpr int kBatches = 200;
    std::size_t expected = 0;
    for (int i = 0; i < kBatches; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i) % names.size()];
        const QRLValue batch = {{"dbargs", {{"dbname", name}}},
                                {"executes",
                                 {{{"sql", "CREATE TABLE IF NOT EXISTS t(x)"}},
                                  {{"sql", "INSERT INTO t VALUES (?)"}, {"params", {i}}},
                                  {{"sql", "SELECT count(*) AS n FROM t"}}}}};
        start("backgroundExecuteSqlBatch", "batch" + std::to_string(i), batch);
        ++expected;
        // The main thread meanwhile changes which databases are open.
        const std::string& other = names[static_cast<std::size_t>(i * 7 + 1) % names.size()];
        switch (i % 4) {
            case 0:
                start("close", "main" + std::to_string(i), {{"path", other}});
                break;
            case 1:
                start("open", "main" + std::to_string(i), {{"name", other}});
                break;
            case 2:
                start("executeSql", "main" + std::to_string(i), single(other, "SELECT 1"));
                break;
            case 3:
                start(i % 20 == 3 ? "delete" : "open", "main" + std::to_string(i),
                      {{"path", other}, {"name", other}});
                break;
        }
        ++expected;
    }
    ASSERT_TRUE(delegate->waitForResults(expected, 120s));
    const auto byId = resultsById();
    EXPECT_EQ(byId.size(), expected);
    for (int i = 0; i < kBatches; ++i) {
        const auto& r = byId.at("batch" + std::to_string(i));
        ASSERT_EQ(r.status, kOK);
        ASSERT_EQ(r.message->size(), 3u);
        for (const auto& entry : *r.message) {
            if (entry["type"] == "error") {
                // Besides a closed name, the engine itself may refuse: a reopened name is a
                // second connection to the file while a statement may still finish on the
                // first ("database is locked"), and a deleted file is read-only to a statement
                // still running on it.
                const bool engine = entry["error"].is_object() && entry["error"].contains("code");
                EXPECT_TRUE(engine || entry["error"] == "No such database, you must open it first")
                    << entry.dump();
            } else {
                EXPECT_EQ(entry["type"], "success");
            }
        }
    }
}

}  // namespace
}  // namespace sqlite_test
