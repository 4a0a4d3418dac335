#pragma once
// A plugin with a recording delegate in a fresh temporary sandbox, and short ways to call its
// actions and read their answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/sqlite-storage/SQLitePlugin.h"
#include "support/PluginHarness.h"
#include "support/RecordingCommandDelegate.h"

namespace sqlite_test {

using testing_support::RecordedResult;

constexpr int kOK = 1;
constexpr int kERROR = 9;

class SQLitePluginFixture : public ::testing::Test {
  protected:
    void SetUp() override { startPlugin(); }

    void startPlugin() {
        plugin = std::make_shared<SQLitePlugin>();
        harness.emplace(plugin, "SQLitePlugin", delegate);
    }

    std::string docs() { return sandbox.sandbox().documentsDirectory(); }
    std::string library() { return sandbox.sandbox().libraryDirectory(); }

    /// Runs an action with argument 0 and waits for its one answer.
    RecordedResult call(const std::string& action, const QRLValue& argument) {
        return callWith(action, QRLValue::array({argument}));
    }

    RecordedResult callWith(const std::string& action, const QRLValue& arguments) {
        return harness->call(action, arguments);
    }

    RecordedResult openDb(const std::string& name, const std::string& location = "") {
        QRLValue request = {{"name", name}};
        if (!location.empty()) request["dblocation"] = location;
        return call("open", request);
    }

    static QRLValue single(const std::string& dbname, const std::string& sql,
                           QRLValue params = nullptr) {
        QRLValue ex = {{"sql", sql}};
        if (!params.is_null()) ex["params"] = std::move(params);
        return {{"dbargs", {{"dbname", dbname}}}, {"ex", std::move(ex)}};
    }

    /// executeSql that must succeed; gives the statement result.
    QRLValue sql(const std::string& dbname, const std::string& text, QRLValue params = nullptr) {
        const auto r = call("executeSql", single(dbname, text, std::move(params)));
        EXPECT_EQ(r.status, kOK) << text << " → " << (r.message ? r.message->dump() : "none");
        return r.message.value_or(QRLValue());
    }

    /// executeSql that must fail; gives its error message.
    QRLValue sqlError(const std::string& dbname, const std::string& text,
                      QRLValue params = nullptr) {
        const auto r = call("executeSql", single(dbname, text, std::move(params)));
        EXPECT_EQ(r.status, kERROR) << text;
        return r.message.value_or(QRLValue());
    }

    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::LogCapture log;
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<SQLitePlugin> plugin;
    std::optional<testing_support::PluginHarness> harness;  // runs the plugin's actions

  private:
};

/// Number of this process's open file descriptors that refer to `path` (deleted or not).
inline int openDescriptorsFor(const std::string& path) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && (target == path || target == path + " (deleted)")) ++count;
    }
    return count;
}

}  // namespace sqlite_test
