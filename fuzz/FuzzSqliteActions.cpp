// Random JSON shapes into every action of the database plugin, against real database files in a
// temporary sandbox. Besides the sanitizers, each run checks that the action answered exactly
// once with a message that can be written as JSON, that nothing appeared outside the sandbox or
// above its locations, and that the locations themselves are still there.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/sqlite-storage/SQLitePlugin.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

namespace fs = std::filesystem;

namespace {

// A delegate that runs background work in place (so each run is deterministic) and counts the
// answers.
class InlineCountingDelegate : public QRLCommandDelegate {
  public:
    std::optional<std::string> pathForResource(const std::string&) override { return std::nullopt; }
    std::shared_ptr<QRLPlugin> getCommandInstance(const std::string&) override { return nullptr; }
    // Counts a null result as an answer too, so a missing message shows up through unwritable
    // rather than as a wrong count.
    void sendPluginResult(QRLPluginResult::Ptr result, const std::optional<std::string>&) override {
        ++answers;
        if (!result || !result->argumentsAsJSON()) unwritable = true;
    }
    void evalJs(const std::string&) override {}
    void evalJs(const std::string&, bool) override {}
    // The block has finished when this returns, so an answer sent from it is already in the plain
    // int answers when the action call returns. The before + 1 check depends on that.
    void runInBackground(std::function<void()> block) override { block(); }
    std::string userAgent() override { return {}; }
    QRLValue settings() override { return QRLValue::object(); }

    int answers = 0;
    // Never cleared once set, which is enough because the check after each action traps on the
    // first such message.
    bool unwritable = false;
};

// State shared by all runs in the process. Databases and open connections carry over from one
// input to the next until restart(), so what an action does can depend on earlier inputs.
struct World {
    World() {
        Platform::Log::setSink([](const std::string&) {});
        fs::create_directories(bundle.path() + "/www");
        // SQLite takes a zero-length file as a valid empty database. The same name is in kNames,
        // so an open can ask for a file that the bundle really has.
        std::ofstream(bundle.path() + "/www/seed.db") << "";
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
        restart();
    }

    // A fresh plugin over emptied locations now and then, so open connections and files made
    // under random names do not pile up (and the plugin's destruction is exercised too).
    void restart() {
        // The old plugin goes before its files do, so they are not removed under a plugin still in
        // use. On the first call, from the constructor, the pointer is null and this does nothing.
        plugin.reset();
        std::error_code ec;
        for (const auto& folder :
             {sandbox.sandbox().documentsDirectory(), sandbox.sandbox().libraryDirectory(),
              sandbox.sandbox().libraryDirectory() + "/LocalDatabase"}) {
            // With ec, a folder that is missing gives the end iterator instead of an exception, so
            // it is simply skipped.
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                // Directories stay, which keeps LocalDatabase itself when Library is walked; its
                // files go in the third pass. The check at the end of each run needs that folder.
                if (!entry.is_directory()) fs::remove(entry.path(), ec);
            }
        }
        plugin = std::make_shared<SQLitePlugin>();
        // Each new plugin gets the same delegate, so the answer count runs on across restarts. It
        // is set before pluginInitialize() so that initialization already has it.
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundle;
    // Must stay empty. sqlText() puts this path into ATTACH and VACUUM INTO statements, and any
    // file they manage to create here fails the run.
    Platform::Testing::TemporaryDirectory outside;
    std::shared_ptr<InlineCountingDelegate> delegate = std::make_shared<InlineCountingDelegate>();
    std::shared_ptr<SQLitePlugin> plugin;
};

World& world() {
    static World* w = new World();  // lives for the whole fuzzing process
    return *w;
}

// Each entry must be a name actionFor() knows, because the caller dereferences its result
// untested. The spelling also steers argumentFor(): names containing "Batch" get an "executes"
// list, the other SQL actions a single "ex".
const char* const kActions[] = {"open",
                                "close",
                                "delete",
                                "executeSql",
                                "backgroundExecuteSql",
                                "executeSqlBatch",
                                "backgroundExecuteSqlBatch"};

const char* const kKeys[] = {"name",     "dblocation", "createFromResource",
                             "path",     "dbargs",     "dbname",
                             "executes", "ex",         "sql",
                             "params",   "qid"};

// Order matters: argumentFor() draws from the first three entries when it wants a plain file name.
// The later ones are empty, relative, nested or the name of an existing folder.
const char* const kNames[] = {"a.db",     "b.db", "seed.db",       "",           ".", "..",
                              "../up.db", "a/b",  "LocalDatabase", "Preferences"};

const char* const kLocations[] = {"docs", "libs", "nosync", "cloud", ""};

// Half the time raw text of at most 64 bytes, otherwise one of the fixed statements. Parameters
// are drawn elsewhere, so their number need not match the question marks.
std::string sqlText(FuzzedDataProvider& data) {
    const std::string out = world().outside.path();
    // Several entries aim at results that are hard to write as JSON: a blob with a zero byte, text
    // that is not UTF-8, and 9007199254740993, which is 2^53 + 1 and has no exact double. The page
    // limit and zeroblob(5000) work as a pair: with 4096-byte pages, the schema and the table take
    // two pages, and the blob needs a third, so the insert finds the database full.
    const std::string statements[] = {
        "CREATE TABLE IF NOT EXISTS t(a, b)",
        "INSERT INTO t VALUES (?, ?)",
        "SELECT * FROM t",
        "SELECT a, a AS b, b FROM t",
        "SELECT ? REGEXP ?",
        "SELECT regexp(?, ?)",
        "SELECT x'00ff' AS blob, x'' AS e, CAST(x'ff' AS TEXT) AS bad, 9007199254740993 AS big, "
        "NULL AS n",
        "UPDATE t SET a = ? WHERE b = ?",
        "DELETE FROM t",
        "DROP TABLE IF EXISTS t",
        "BEGIN",
        "COMMIT",
        "ROLLBACK",
        "SELECT 1; SELECT 2",
        "",
        "ATTACH ? AS x",
        "ATTACH ':memory:' AS m",
        "DETACH m",
        "ATTACH '" + out + "/attached.db' AS y",
        "VACUUM INTO '" + out + "/vacuumed.db'",
        "VACUUM INTO ?",
        "PRAGMA max_page_count = 2",
        "INSERT INTO t VALUES (zeroblob(5000), 1)",
    };
    if (data.ConsumeBool()) return data.ConsumeRandomLengthString(64);
    return statements[data.ConsumeIntegralInRange<std::size_t>(0, std::size(statements) - 1)];
}

QRLValue randomValue(FuzzedDataProvider& data, int depth);

// A key drawn twice overwrites its earlier value, so the object can have fewer members than the
// count. Values are made one level deeper, which is what lets randomValue() end the recursion.
QRLValue randomObject(FuzzedDataProvider& data, int depth) {
    QRLValue object = QRLValue::object();
    const int members = data.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < members && data.remaining_bytes() > 0; ++i) {
        const std::string key =
            data.ConsumeIntegralInRange(0, 9) == 0
                ? data.ConsumeRandomLengthString(8)
                : kKeys[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)];
        object[key] = randomValue(data, depth + 1);
    }
    return object;
}

QRLValue randomValue(FuzzedDataProvider& data, int depth) {
    // Cases 8 to 11 are the containers, and past depth 3 the range stops at 7, so only plain
    // values remain. Starting from depth 0, containers nest at most four deep (0, 1, 2, 3). Once
    // the input is used up, the draw gives 0 and the value is null.
    switch (data.ConsumeIntegralInRange(0, depth > 3 ? 7 : 11)) {
        case 0:
            return nullptr;
        case 1:
            return data.ConsumeBool();
        case 2:
            return data.ConsumeIntegral<std::int64_t>();
        case 3:
            return data.ConsumeIntegral<std::uint64_t>();
        case 4:
            // The bounds keep the number finite; JSON has no form for infinity or NaN.
            return data.ConsumeFloatingPointInRange(-1e300, 1e300);
        case 5:
            return kNames[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
        case 6:
            return kLocations[data.ConsumeIntegralInRange<std::size_t>(0,
                                                                       std::size(kLocations) - 1)];
        case 7:
            return sqlText(data);
        case 8:
        case 9:
            return randomObject(data, depth);
        default: {
            QRLValue array = QRLValue::array();
            const int elements = data.ConsumeIntegralInRange(0, 4);
            for (int i = 0; i < elements && data.remaining_bytes() > 0; ++i)
                array.push_back(randomValue(data, depth + 1));
            return array;
        }
    }
}

// Mostly the shape each action expects, with random values in it; sometimes anything at all.
QRLValue argumentFor(const std::string& action, FuzzedDataProvider& data) {
    if (data.ConsumeIntegralInRange(0, 7) == 0) return randomValue(data, 0);
    // Random members come first and the expected keys are written over them, so stray keys travel
    // along, and an optional key such as "dblocation" can be present even when it is not set
    // below.
    QRLValue argument = randomObject(data, 1);
    const QRLValue name = data.ConsumeBool()
                              ? QRLValue(kNames[data.ConsumeIntegralInRange<std::size_t>(0, 2)])
                              : randomValue(data, 2);
    if (action == "open") {
        argument["name"] = name;
        if (data.ConsumeBool()) argument["dblocation"] = randomValue(data, 2);
    } else if (action == "close" || action == "delete") {
        argument["path"] = name;
        if (data.ConsumeBool()) argument["dblocation"] = randomValue(data, 2);
    } else {
        argument["dbargs"] = data.ConsumeBool() ? QRLValue{{"dbname", name}} : randomValue(data, 2);
        // One statement in ten is replaced by any value at all, after the usual one has been built
        // and has consumed its bytes.
        auto statement = [&] {
            QRLValue ex = {{"sql", sqlText(data)}};
            if (data.ConsumeBool()) ex["params"] = randomValue(data, 2);
            if (data.ConsumeBool()) ex["qid"] = randomValue(data, 3);
            return data.ConsumeIntegralInRange(0, 9) == 0 ? randomValue(data, 2) : ex;
        };
        if (action.find("Batch") != std::string::npos) {
            QRLValue executes = QRLValue::array();
            const int count = data.ConsumeIntegralInRange(0, 6);
            for (int i = 0; i < count && data.remaining_bytes() > 0; ++i)
                executes.push_back(statement());
            argument["executes"] =
                data.ConsumeIntegralInRange(0, 9) == 0 ? randomValue(data, 2) : executes;
        } else {
            argument["ex"] = statement();
        }
    }
    return argument;
}

// Unlike assert, the trap stays in builds with NDEBUG, and it ends the process so that the fuzzer
// keeps the input.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    World& w = world();
    static int runs = 0;
    // Counted before the test, so runs 500, 1000 and so on start with a fresh plugin, before any
    // of their input is read.
    if (++runs % 500 == 0) w.restart();
    FuzzedDataProvider data(bytes, size);
    const int actions = data.ConsumeIntegralInRange(1, 4);
    // The actions share one plugin, so an open can be followed by statements on that database. An
    // empty input runs no action but still goes through the checks below.
    for (int i = 0; i < actions && data.remaining_bytes() > 0; ++i) {
        const std::string action =
            kActions[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kActions) - 1)];
        // One call in sixteen has no argument at all, the rest exactly one.
        QRLValue arguments = data.ConsumeIntegralInRange(0, 15) == 0
                                 ? QRLValue::array()
                                 : QRLValue::array({argumentFor(action, data)});
        const QRLInvokedUrlCommand command(std::move(arguments), std::string("SQLitePlugin1"),
                                           "SQLitePlugin", action);
        // The counter is never reset, so each action is measured against its value just before the
        // call; silence and a second answer both trap.
        const int before = w.delegate->answers;
        (*w.plugin->actionFor(action))(*w.plugin, command);
        check(w.delegate->answers == before + 1);
        check(!w.delegate->unwritable);
    }
    // Nothing escaped: the outside folder is empty, the sandbox root holds only its folders, and
    // the locations still exist.
    check(fs::is_empty(w.outside.path()));
    // Looks at the direct entries only. If "../up.db" were followed from Documents, up.db would
    // appear here and trap.
    for (const auto& entry : fs::directory_iterator(w.sandbox.root())) {
        const std::string name = entry.path().filename().string();
        check(name == "Documents" || name == "Library" || name == "tmp");
    }
    // Names such as "." and "LocalDatabase" also reach the delete action, which must not take the
    // folder itself away.
    check(fs::is_directory(w.sandbox.sandbox().documentsDirectory()));
    check(fs::is_directory(w.sandbox.sandbox().libraryDirectory() + "/LocalDatabase"));
    return 0;
}
