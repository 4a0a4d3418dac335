#pragma once
// The file plugin with a recording delegate in a fresh temporary sandbox and bundle, and short
// ways to call its actions, read their answers and make and read files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"
#include "support/RecordingCommandDelegate.h"

namespace file_test {

using testing_support::readFile;
using testing_support::RecordedResult;

constexpr int kOK = 1;
constexpr int kMALFORMED_URL = 5;
constexpr int kIO_ERROR = 6;
constexpr int kERROR = 9;

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

/// "qrlfile://localhost/<fs><path>".
inline std::string url(const std::string& fs, const std::string& path) {
    return "qrlfile://localhost/" + fs + path;
}

class FilePluginFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(bundle.path() + "/www");
        Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(bundle.path()));
    }
    void TearDown() override { Platform::Bundle::setMainBundle(nullptr); }

    /// Creates and initialises the plugin with the given preferences (lower-cased keys).
    void startPlugin(QRLValue settings = QRLValue::object()) {
        delegate->setSettings(std::move(settings));
        plugin = std::make_shared<QRLFile>();
        harness.emplace(plugin, "File", delegate);
    }

    QRLFile& file() {
        if (!plugin) startPlugin();
        return *plugin;
    }

    std::string docs() { return sandbox.sandbox().documentsDirectory(); }
    std::string library() { return sandbox.sandbox().libraryDirectory(); }
    std::string tmp() { return sandbox.sandbox().temporaryDirectory(); }

    /// Runs an action and waits for its one answer.
    RecordedResult call(const std::string& action, const QRLValue& arguments = QRLValue::array()) {
        file();
        return harness->call(action, arguments);
    }

    /// The answer's message as compact JSON ("none" without one), for short comparisons.
    static std::string text(const RecordedResult& r) {
        return r.message ? r.message->dump() : "none";
    }

    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory bundle;
    Platform::Testing::LogCapture log;
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<QRLFile> plugin;
    std::optional<testing_support::PluginHarness> harness;  // runs the plugin's actions

  private:
};

}  // namespace file_test
