/*
 * Gives the transfer tests a common base in which actions are started by name and their answers
 * are polled. SetUp connects the plugins to one delegate, run starts an action through the
 * harness, and the transfer's results collect in the delegate, from which finalResult and
 * resultsFor pick them by callback id. Callback ids must therefore be unique within a test, or an
 * earlier answer is taken for a later one.
 */
#pragma once
// The transfer plugin with a real file plugin in a fresh sandbox, a recording command delegate
// and a cookie store in memory; helpers to run actions and wait for their answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "Platform/Net/CookieStore.h"
#include "Platform/Net/MemoryCookieStore.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Plugins/file-transfer/QRLFileTransfer.h"
#include "Plugins/file-transfer/QRLFileTransferDelegate.h"
#include "Plugins/quorvel-plugin-file/QRLFile.h"
#include "support/FileContents.h"
#include "support/PluginHarness.h"
#include "support/RecordingCommandDelegate.h"

namespace transfer_testing {

using testing_support::readFile;
using testing_support::RecordedResult;

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is closed and flushed before the function returns and a transfer started next sees the full
// contents.
inline void writeFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

class FileTransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The cookie store is installed for the whole process, so TearDown has to take it out
        // again before the next test.
        Platform::CookieStore::install(cookies);
        file->setCommandDelegate(delegate);
        file->pluginInitialize();
        delegate->registerPlugin("File", file);
        harness.emplace(transfer, "FileTransfer", delegate);
        delegate->registerPlugin("FileTransfer", transfer);
    }
    void TearDown() override {
        // The plugin is reset while the cookie store is still installed.
        transfer->onReset();
        Platform::CookieStore::install(nullptr);
    }

    void run(const std::string& action, const std::string& callbackId, QRLValue arguments) {
        harness->start(action, callbackId, arguments);
    }

    // Returns copies in the order of arrival, progress answers included.
    std::vector<RecordedResult> resultsFor(const std::string& callbackId) const {
        std::vector<RecordedResult> found;
        for (auto& r : delegate->results()) {
            if (r.callbackId == callbackId) found.push_back(r);
        }
        return found;
    }

    /// The first result of the callback that does not keep it (the final answer).
    std::optional<RecordedResult> finalResult(
        const std::string& callbackId,
        std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The body runs before the deadline is tested, so an answer that is already there is found
        // even with a timeout of zero.
        do {
            for (auto& r : resultsFor(callbackId)) {
                if (!r.keepCallback) return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    /// Waits until the plugin's table is empty.
    bool tableEmpties(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Polls because entries may leave the table on another thread, some time after the final
        // answer was recorded.
        while (!transfer->activeTransfers().empty()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::string documents(const std::string& name) const {
        return sandbox.root() + "/Documents/" + name;
    }

    // Declared first, so it exists before the plugins are built and is destroyed after them.
    Platform::Testing::TemporarySandbox sandbox;
    std::shared_ptr<Platform::MemoryCookieStore> cookies =
        std::make_shared<Platform::MemoryCookieStore>();
    std::shared_ptr<testing_support::RecordingCommandDelegate> delegate =
        std::make_shared<testing_support::RecordingCommandDelegate>();
    std::shared_ptr<QRLFile> file = std::make_shared<QRLFile>();
    std::shared_ptr<QRLFileTransfer> transfer = std::make_shared<QRLFileTransfer>();
    // Optional because it can only be built in SetUp, once the file plugin is ready.
    std::optional<testing_support::PluginHarness> harness;  // runs the transfer's actions
};

}  // namespace transfer_testing
