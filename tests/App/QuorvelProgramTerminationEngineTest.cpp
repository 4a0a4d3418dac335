// The quorvel program ends when asked even while its page keeps a script evaluation waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Platform/Testing/TemporarySandbox.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

/// A bundle whose page, once the bridge is up, answers a result by staying busy for 25 s.
void writeBusyBundle(const fs::path& bundle) {
    fs::create_directories(bundle / "www");
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  bundle / "www" / "quorvel.js");
    std::ofstream(bundle / "config.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<widget id="org.quorvel.busytest" version="1.0.0">
    <content src="index.html" />
    <feature name="Device"><param name="ios-package" value="QRLDevice" /></feature>
</widget>)";
    std::ofstream(bundle / "www" / "index.html") << R"(<!DOCTYPE html>
<html><head><script src="quorvel.js"></script><script>
document.addEventListener('deviceready', function () {
    quorvel.exec(function () {
        var t = Date.now(); while (Date.now() - t < 25000) {}
    }, null, 'Device', 'getDeviceInfo', []);
});
</script></head><body></body></html>)";
}

TEST(QuorvelProgramTerminationEngineTest, TimeoutEndsTheProgramWhileThePageIsBusy) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "BusyTest";
    writeBusyBundle(bundle);
    const auto began = std::chrono::steady_clock::now();
    const auto run = testing_support::runQuorvel(
        {"run", "--headless", "--timeout", "3", "--sandbox", folder.path() + "/sandbox",
         bundle.string()},
        60, /*withoutDisplay=*/true);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("quorvel: 3 seconds are up; ending the application"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the application is ending; a script evaluation stops waiting"),
              std::string::npos)
        << run.err;
    // The end waited neither for the busy page nor for the evaluation's safety timeout.
    EXPECT_LT(took, std::chrono::seconds(12)) << run.err;
}

}  // namespace
