// The quorvel program ends when asked even while its page keeps a script evaluation waiting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

/// The time of day, in seconds, of the first log line of the program that holds `part`; -1
/// when there is none. Lines begin "YYYY-MM-DD HH:MM:SS.mmm quorvel[…] ".
double secondsAt(const std::string& err, const std::string& part) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) == std::string::npos || line.size() < 23 ||
            line.find(" quorvel[") != 23)
            continue;
        return std::stod(line.substr(11, 2)) * 3600 + std::stod(line.substr(14, 2)) * 60 +
               std::stod(line.substr(17, 6));
    }
    return -1;
}

TEST(QuorvelProgramTerminationEngineTest, TimeoutEndsTheProgramWhileThePageIsBusy) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "BusyTest";
    writeBusyBundle(bundle);
    const fs::path leftover = fs::path(folder.path()) / "sandbox" / "tmp" / "leftover";
    fs::create_directories(leftover.parent_path());
    std::ofstream(leftover) << "emptied at termination";
    const auto run =
        testing_support::runQuorvel({"run", "--headless", "--timeout", "5", "--sandbox",
                                     folder.path() + "/sandbox", bundle.string()},
                                    90, /*withoutDisplay=*/true);
    EXPECT_EQ(run.status, 0) << run.err;
    // The busy page holds an evaluation for 25 s; the program's end is timed by its own lines
    // (its busy web process may keep the output open for a while after the program ended).
    const double started = secondsAt(run.err, "native platform version");
    const double due = secondsAt(run.err, "quorvel: 5 seconds are up; ending the application");
    const double stopped =
        secondsAt(run.err, "the application is ending; a script evaluation stops waiting");
    ASSERT_GE(started, 0) << run.err;
    ASSERT_GE(due, 0) << run.err;
    ASSERT_GE(stopped, 0) << run.err;
    EXPECT_LT(due - started, 7.0) << run.err;
    EXPECT_LT(stopped - due, 0.5) << run.err;
    // The end's "resign" and "pause" wait at most the short bound each, then the sandbox's
    // temporary folder is emptied: the termination ran to its end.
    const double lastWait = secondsAt(run.err, "within 1.0 seconds; giving the empty text");
    EXPECT_GE(lastWait, 0) << run.err;
    EXPECT_LT(lastWait - due, 3.5) << run.err;
    EXPECT_FALSE(fs::exists(leftover));
}

}  // namespace
