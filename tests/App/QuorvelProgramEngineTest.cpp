// The quorvel program running the demo bundle headless, as the README's command does on a machine
// without a display: the program starts its own Xvfb, the page's console lines reach standard
// error, and --timeout ends the application through the normal termination path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Testing/TemporarySandbox.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

std::size_t positionOf(const std::string& text, const std::string& part) {
    return text.find(part);
}

TEST(QuorvelProgramEngineTest, DemoRunsHeadlessAndPrintsItsConsoleLines) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path sandbox = fs::path(folder.path()) / "sandbox";
    fs::create_directories(sandbox / "tmp" / "old");
    std::ofstream(sandbox / "tmp" / "old" / "audio_001.wav") << "wav";

    const auto run = testing_support::runQuorvel(
        {"run", "--headless", "--timeout", "5", "--sandbox", sandbox.string(),
         std::string(QRL_SOURCE_DIR) + "/examples/demo"},
        60, /*withoutDisplay=*/true);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* line :
         {"Ostrand Quorvel native platform version 3.8.0 is starting.", "Finished load of: file://",
          "document event: deviceready", "Device: manufacturer=Apple, model=", "platform=iOS",
          "quorvel=3.8.0", "quorvel: 5 seconds are up; ending the application"})
        EXPECT_NE(positionOf(run.err, line), std::string::npos) << line << "\n" << run.err;
    const auto resign = positionOf(run.err, "document event: resign");
    const auto pause = positionOf(run.err, "document event: pause");
    ASSERT_NE(resign, std::string::npos) << run.err;
    ASSERT_NE(pause, std::string::npos) << run.err;
    EXPECT_LT(resign, pause);
    EXPECT_TRUE(fs::is_empty(sandbox / "tmp"));
}

}  // namespace
