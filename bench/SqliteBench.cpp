// The database plugin against the raw SQLite C interface, measured in the same run, from the
// command text the page sends to the callback script text it gets back (web view null): the
// real command queue parses the text and runs the action, the real command delegate builds the
// callback script.
//
//   SqliteInsertBatch   executeSqlBatch of 10,000 three-parameter INSERTs between BEGIN and
//                       COMMIT of the same batch, against prepare/bind/step/finalize per
//                       statement in one transaction.                          goal: ratio ≤ 1.5
//   SqliteSelectRows    executeSql of a SELECT of 100,000 rows of 4 columns, against stepping
//                       the same statement and writing the same JSON text with the same JSON
//                       library.                                               goal: ratio ≤ 1.3
//   SqliteBackgroundBatches  backgroundExecuteSqlBatch on 8 databases at once against the same
//                       batches on one database; the plugin lock makes both serial, so the
//                       ratio (throughput on 8 / on 1) is for the record.
//
// The raw peer includes the engine's header directly: it is the baseline being compared with.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/sqlite-storage/SQLitePlugin.h"
#include "QuorvelLib/Classes/QRLBridgeHost.h"
#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"
#include "QuorvelLib/Classes/QRLCommandQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock readings cannot jump when the system time is set, so the difference is never
// negative.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The real delegate, counting the answers it turned into callback scripts. The answers
// themselves are kept and judged only when asked (outside the timed part): reading a message
// back into a value is not part of answering the page.
class CountingDelegate : public QRLCommandDelegateImpl {
  public:
    using QRLCommandDelegateImpl::QRLCommandDelegateImpl;
    void sendPluginResult(QRLPluginResult::Ptr result,
                          const std::optional<std::string>& callbackId) override {
        QRLCommandDelegateImpl::sendPluginResult(result, callbackId);
        {
            std::lock_guard lock(resultsLock_);
            results_.push_back(std::move(result));
        }
        answered.fetch_add(1);
    }
    /// Counts the failures among the answers kept since the last call, and forgets them: an
    /// answer that is not OK, or a batch entry of type "error".
    std::size_t takeFailures() {
        std::vector<QRLPluginResult::Ptr> results;
        {
            std::lock_guard lock(resultsLock_);
            results.swap(results_);
        }
        std::size_t failed = 0;
        for (const auto& result : results) {
            if (!result || result->status() != static_cast<int>(QRLResultStatus::OK)) ++failed;
            if (result && result->message() && result->message()->is_array()) {
                for (const auto& entry : *result->message()) {
                    if (entry.is_object() && entry.value("type", "") == "error") ++failed;
                }
            }
        }
        return failed;
    }
    std::atomic<std::size_t> answered{0};

  private:
    std::mutex resultsLock_;
    std::vector<QRLPluginResult::Ptr> results_;
};

// A controller with no web view, serving only the database plugin.
class NullWebViewHost : public QRLBridgeHost {
  public:
    std::shared_ptr<Platform::WebView> webView() const override { return nullptr; }
    std::shared_ptr<QRLCommandDelegate> commandDelegate() const override { return delegate; }
    std::shared_ptr<QRLCommandQueue> commandQueue() const override { return queue; }
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string& name) override {
        return name == "SQLitePlugin" ? plugin : nullptr;
    }
    QRLValue settings() const override { return QRLValue::object(); }
    std::string userAgent() const override { return {}; }
    std::string wwwFolderName() const override { return "www"; }

    // Set after construction, because the queue and the delegate are themselves built from the
    // host. Until then the accessors above return null.
    std::shared_ptr<CountingDelegate> delegate;
    std::shared_ptr<QRLCommandQueue> queue;
    std::shared_ptr<SQLitePlugin> plugin;
};

class Harness {
  public:
    Harness() {
        previousSink_ =
            Platform::Log::setSink([](const std::string&) {});  // no log lines in figures
        host_ = std::make_shared<NullWebViewHost>();
        // The order matters: the host must exist before the queue and the delegate that take it,
        // and the plugin has its delegate before it is initialised.
        host_->queue = std::make_shared<QRLCommandQueue>(host_);
        host_->delegate = std::make_shared<CountingDelegate>(host_);
        host_->plugin = std::make_shared<SQLitePlugin>();
        host_->plugin->setCommandDelegate(host_->delegate);
        host_->plugin->pluginInitialize();
    }
    // The body runs before the members are destroyed, so whatever is logged while the host goes
    // away reaches the earlier sink again.
    ~Harness() { Platform::Log::setSink(previousSink_); }

    /// Hands the command text to the queue and runs the main thread until `answers` more
    /// answers have become callback scripts.
    void run(const std::string& commandText, std::size_t answers = 1) {
        // Read before the text is handed over, because an action may answer while executePending()
        // is still running. With 2 answers so far and 8 expected, the target is 10.
        const std::size_t target = host_->delegate->answered + answers;
        host_->queue->enqueueCommandBatch(commandText);
        host_->queue->executePending();
        // There is no time limit: `answers` must not be more than the text really brings, or the
        // loop never ends.
        while (host_->delegate->answered < target) {
            // When the main queue had nothing to run, the answer is still being made on another
            // thread, so this one gives up its turn. Otherwise it looks again at once.
            if (mainQueue_->runUntilIdle() == 0) std::this_thread::yield();
        }
        // Work queued along with the last answer is run now, so it is charged to this call and not
        // to the next one.
        mainQueue_->runUntilIdle();
    }

    /// Failures among the answers since the last call (judged now, outside any timing).
    std::size_t failures() { return failed_ += host_->delegate->takeFailures(); }
    std::string documents() { return sandbox_.sandbox().documentsDirectory(); }

    // Gives the text of a batch with one command in it: callback id, class, action, argument list.
    // With id 3 the callback id is "SQLitePlugin3".
    static std::string command(int id, const char* action, const QRLValue& argument) {
        // array() is spelled out so that a single argument stays wrapped in a list of its own,
        // whatever its type.
        const QRLValue entry = QRLValue::array({"SQLitePlugin" + std::to_string(id), "SQLitePlugin",
                                                action, QRLValue::array({argument})});
        return *Platform::JSONSerialization::write(QRLValue::array({entry}),
                                                   Platform::JSONSerialization::Layout::Compact);
    }

  private:
    Platform::Testing::TemporarySandbox sandbox_;
    Platform::Testing::ScopedManualMainQueue mainQueue_;
    Platform::Log::Sink previousSink_;
    std::shared_ptr<NullWebViewHost> host_;
    std::size_t failed_ = 0;
};

// Throws if the file cannot be opened or created. The caller owns the handle and closes it.
// NOMUTEX leaves out the connection's own locking, so only one thread at a time may use it, which
// holds here because the raw work stays in the benchmark function.
sqlite3* openRaw(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path);
    }
    return db;
}

// For statements whose rows, if any, are not wanted. The message is copied into the exception
// before another call on the connection can replace it.
void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The inner pair starts with a string, so the JSON library makes an object of it: {"name":
// "ours.db"}.
QRLValue openRequest(const std::string& name) {
    return {{"name", name}};
}

// ---------------------------------------------------------------------------------------------

constexpr int kInserts = 10000;
// Used by the plugin batches and by the raw loop, so both sides compile the same text.
constexpr const char* kInsertSql = "INSERT INTO t(id, name, score) VALUES (?, ?, ?)";

void SqliteInsertBatch(benchmark::State& state) {
    Harness harness;
    harness.run(Harness::command(1, "open", openRequest("ours.db")));
    harness.run(
        Harness::command(2, "executeSql",
                         {{"dbargs", {{"dbname", "ours.db"}}},
                          {"ex", {{"sql", "CREATE TABLE t(id INTEGER, name TEXT, score REAL)"}}}}));
    sqlite3* raw = openRaw(harness.documents() + "/raw.db");
    exec(raw, "CREATE TABLE t(id INTEGER, name TEXT, score REAL)");

    QRLValue executes = QRLValue::array();
    executes.push_back({{"sql", "BEGIN"}, {"qid", 0}});
    for (int i = 0; i < kInserts; ++i) {
        executes.push_back({{"sql", kInsertSql},
                            {"params", {i, "name " + std::to_string(i), i * 0.5}},
                            {"qid", i + 1}});
    }
    executes.push_back({{"sql", "COMMIT"}, {"qid", kInserts + 1}});
    const std::string text = Harness::command(
        3, "executeSqlBatch", {{"dbargs", {{"dbname", "ours.db"}}}, {"executes", executes}});

    double ours = 0, rawTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        harness.run(text);
        const double o = secondsSince(start);
        harness.failures();

        start = Clock::now();
        exec(raw, "BEGIN");
        for (int i = 0; i < kInserts; ++i) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(raw, kInsertSql, -1, &statement, nullptr);
            const std::string name = "name " + std::to_string(i);
            sqlite3_bind_int(statement, 1, i);
            sqlite3_bind_text(statement, 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_double(statement, 3, i * 0.5);
            sqlite3_step(statement);
            sqlite3_finalize(statement);
        }
        exec(raw, "COMMIT");
        const double r = secondsSince(start);

        state.SetIterationTime(o);
        ours += o;
        rawTime += r;
    }
    sqlite3_close(raw);
    if (harness.failures() != 0) state.SkipWithError("a command failed");
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000 / state.iterations());
    state.counters["raw_ms"] = benchmark::Counter(rawTime * 1000 / state.iterations());
    state.counters["ratio"] = benchmark::Counter(ours / rawTime);
}
BENCHMARK(SqliteInsertBatch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---------------------------------------------------------------------------------------------

constexpr int kRows = 100000;
constexpr const char* kSelectSql = "SELECT id, name, score, note FROM t";

// The same rows the plugin gives, built directly with the JSON library.
std::string rawSelectJson(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, kSelectSql, -1, &statement, nullptr);
    QRLValue rows = QRLValue::array();
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QRLValue row = QRLValue::object();
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            // Integers and floats are both read as doubles, so id 7 is written as 7.0.
            switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    row[name] = sqlite3_column_double(statement, i);
                    break;
                case SQLITE_TEXT:
                    // The length comes from SQLite and not from a terminator, so text with a zero
                    // byte inside is kept whole.
                    row[name] = std::string(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
                    break;
                // SQL NULL and blobs both end up as JSON null.
                default:
                    row[name] = nullptr;
                    break;
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    QRLValue result = QRLValue::object();
    result["rows"] = std::move(rows);
    result["rowsAffected"] = 0;
    // An indent of -1 writes everything on one line, false leaves UTF-8 unescaped, and `replace`
    // puts a replacement character for invalid UTF-8 where the default would throw.
    return result.dump(-1, ' ', false, QRLValue::error_handler_t::replace);
}

void SqliteSelectRows(benchmark::State& state) {
    Harness harness;
    harness.run(Harness::command(1, "open", openRequest("select.db")));
    sqlite3* raw = openRaw(harness.documents() + "/select.db");
    exec(raw, "CREATE TABLE t(id INTEGER, name TEXT, score REAL, note TEXT)");
    exec(raw,
         "INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
         "100000) "
         "SELECT x, 'name ' || x, x * 0.25, CASE WHEN x % 10 = 0 THEN NULL ELSE 'note' END FROM c");
    const std::string text = Harness::command(
        2, "executeSql", {{"dbargs", {{"dbname", "select.db"}}}, {"ex", {{"sql", kSelectSql}}}});

    double ours = 0, rawTime = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        harness.run(text);
        const double o = secondsSince(start);
        harness.failures();

        start = Clock::now();
        const std::string json = rawSelectJson(raw);
        benchmark::DoNotOptimize(json.data());
        const double r = secondsSince(start);
        bytes = json.size();

        state.SetIterationTime(o);
        ours += o;
        rawTime += r;
    }
    sqlite3_close(raw);
    if (harness.failures() != 0) state.SkipWithError("a command failed");
    state.counters["json_bytes"] = benchmark::Counter(static_cast<double>(bytes));
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000 / state.iterations());
    state.counters["raw_ms"] = benchmark::Counter(rawTime * 1000 / state.iterations());
    state.counters["ratio"] = benchmark::Counter(ours / rawTime);
}
BENCHMARK(SqliteSelectRows)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---------------------------------------------------------------------------------------------

constexpr int kDatabases = 8;
constexpr int kBatchInserts = 1000;

// The argument for one database: 1,002 statements in one transaction, here without qids.
QRLValue insertBatch(const std::string& dbname) {
    QRLValue executes = QRLValue::array();
    executes.push_back({{"sql", "BEGIN"}});
    for (int i = 0; i < kBatchInserts; ++i) {
        executes.push_back(
            {{"sql", kInsertSql}, {"params", {i, "name " + std::to_string(i), i * 0.5}}});
    }
    executes.push_back({{"sql", "COMMIT"}});
    return {{"dbargs", {{"dbname", dbname}}}, {"executes", std::move(executes)}};
}

// One command text holding one background batch per named database, all issued at once.
std::string backgroundCommands(const std::vector<std::string>& dbnames, int firstId) {
    // Ids count up from `firstId`, so each command in the text has its own callback id: 100 to 107
    // for the eight databases, 200 to 207 for the single one.
    QRLValue commands = QRLValue::array();
    for (const auto& dbname : dbnames) {
        commands.push_back(
            QRLValue::array({"SQLitePlugin" + std::to_string(firstId++), "SQLitePlugin",
                             "backgroundExecuteSqlBatch", QRLValue::array({insertBatch(dbname)})}));
    }
    return *Platform::JSONSerialization::write(commands,
                                               Platform::JSONSerialization::Layout::Compact);
}

void SqliteBackgroundBatches(benchmark::State& state) {
    Harness harness;
    std::vector<std::string> many, one;
    for (int i = 0; i < kDatabases; ++i) {
        const std::string name = "bg" + std::to_string(i) + ".db";
        harness.run(Harness::command(1, "open", openRequest(name)));
        harness.run(Harness::command(
            2, "executeSql",
            {{"dbargs", {{"dbname", name}}},
             {"ex", {{"sql", "CREATE TABLE t(id INTEGER, name TEXT, score REAL)"}}}}));
        many.push_back(name);
        one.push_back("bg0.db");
    }
    const std::string onMany = backgroundCommands(many, 100);
    const std::string onOne = backgroundCommands(one, 200);

    double manyTime = 0, oneTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        harness.run(onMany, kDatabases);
        const double m = secondsSince(start);

        start = Clock::now();
        harness.run(onOne, kDatabases);
        const double o = secondsSince(start);
        harness.failures();

        state.SetIterationTime(m);
        manyTime += m;
        oneTime += o;
    }
    if (harness.failures() != 0) state.SkipWithError("a command failed");
    const double statements =
        static_cast<double>(state.iterations()) * kDatabases * (kBatchInserts + 2);
    state.counters["stmts_per_s_8dbs"] = benchmark::Counter(statements / manyTime);
    state.counters["stmts_per_s_1db"] = benchmark::Counter(statements / oneTime);
    state.counters["ratio"] = benchmark::Counter(oneTime / manyTime);  // throughput on 8 over on 1
}
BENCHMARK(SqliteBackgroundBatches)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
