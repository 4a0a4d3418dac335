// The quorvel program running the demo bundle headless, as the README's command does on a machine
// without a display: the program starts its own Xvfb, the page's console lines reach standard
// error, and --timeout ends the application through the normal termination path.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Foundation/QRLValue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program as a separate process through runQuorvel and judges it from outside: by
// its exit status, the text on standard error and the files in its sandbox. All tests but the demo
// one write a small bundle into a temporary folder, whose page reports by logging marked lines
// such as "PAGE v1" or "LOCATION watch {...}" for the helpers to find. Two tests also pass an
// observer, which reads the output while the program runs and answers it with file changes or
// signals. The /proc helpers follow the display server, a child of the program, past the program's
// own end.
std::size_t positionOf(const std::string& text, const std::string& part) {
    return text.find(part);
}

TEST(QuorvelProgramEngineTest, DemoRunsHeadlessAndPrintsItsConsoleLines) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path sandbox = fs::path(folder.path()) / "sandbox";
    // Planted in a subfolder before the start, so the last check covers nested folders as well as
    // files directly in tmp.
    fs::create_directories(sandbox / "tmp" / "old");
    std::ofstream(sandbox / "tmp" / "old" / "audio_001.wav") << "wav";

    const auto run = testing_support::runQuorvel(
        {"run", "--headless", "--timeout", "5", "--sandbox", sandbox.string(),
         std::string(QRL_SOURCE_DIR) + "/examples/demo"},
        60, /*withoutDisplay=*/true);
    EXPECT_EQ(run.status, 0) << run.err;
    // Each text is searched for by itself, so this loop does not check their order.
    for (const char* line :
         {"Ostrand Quorvel native platform version 3.8.0 is starting.", "Finished load of: file://",
          "document event: deviceready", "Device: manufacturer=Apple, model=", "platform=iOS",
          "quorvel=3.8.0", "quorvel: 5 seconds are up; ending the application"})
        EXPECT_NE(positionOf(run.err, line), std::string::npos) << line << "\n" << run.err;
    const auto resign = positionOf(run.err, "document event: resign");
    const auto pause = positionOf(run.err, "document event: pause");
    // npos is the largest size_t: without these assertions a missing pause line would let the
    // order check below pass.
    ASSERT_NE(resign, std::string::npos) << run.err;
    ASSERT_NE(pause, std::string::npos) << run.err;
    EXPECT_LT(resign, pause);
    // The folder itself has to survive the emptying: is_empty throws for a path that does not
    // exist.
    EXPECT_TRUE(fs::is_empty(sandbox / "tmp"));
}

// A bundle whose page asks for one position at high accuracy, then watches until the first
// position and clears the watch, printing every answer as "LOCATION <what> <JSON>".
void writeLocationBundle(const fs::path& bundle) {
    fs::create_directories(bundle / "www");
    // copy_file creates no folders and throws when the target exists, so www must be made first
    // and the bundle must be new.
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  bundle / "www" / "quorvel.js");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(bundle / "config.xml") << R"(<?xml version="1.0" encoding="utf-8"?>
<widget id="org.quorvel.locationtest" version="1.0.0">
    <content src="index.html" />
    <feature name="Console"><param name="ios-package" value="QRLLogger" /></feature>
    <feature name="Geolocation"><param name="ios-package" value="QRLLocation" /></feature>
</widget>)";
    std::ofstream(bundle / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.quorvel.locationtest</string>
<key>NSLocationWhenInUseUsageDescription</key><string>To test positions.</string>
</dict></plist>)";
    // The watch starts inside the one-shot's success callback, so a failed getLocation prints
    // "error" and nothing about a watch. "cleared" is printed after the clearWatch call, from
    // within the watch's own callback.
    std::ofstream(bundle / "www" / "index.html") << R"(<!DOCTYPE html>
<html><head><script src="quorvel.js"></script><script>
function print(what, value) {
    quorvel.exec(null, null, 'Console', 'logLevel', ['LOG', 'LOCATION ' + what + ' ' + JSON.stringify(value)]);
}
document.addEventListener('deviceready', function () {
    quorvel.exec(function (position) {
        print('one-shot', position);
        quorvel.exec(function (watched) {
            print('watch', watched);
            quorvel.exec(null, null, 'Geolocation', 'clearWatch', ['w']);
            print('cleared', {});
        }, function (error) { print('watch-error', error); }, 'Geolocation', 'addWatch', ['w', false]);
    }, function (error) { print('error', error); }, 'Geolocation', 'getLocation', [true]);
});
</script></head><body></body></html>)";
}

/// The JSON the page printed after "LOCATION <what> ", null when it printed none.
QRLValue printed(const std::string& err, const std::string& what) {
    // The closing space keeps "watch" from matching a "LOCATION watch-error " line.
    const std::string marker = "LOCATION " + what + " ";
    const auto at = err.find(marker);
    if (at == std::string::npos) return nullptr;
    const auto from = at + marker.size();
    // For "LOCATION cleared {}" the marker is 17 characters long, so the text from at + 17 up to
    // the newline is "{}". Without a newline the length is still larger than what remains, and
    // substr takes the rest.
    return QRLValue::parse(err.substr(from, err.find('\n', from) - from), nullptr, false);
}

double millisecondsNow() {
    using namespace std::chrono;
    // The system clock counts from the Unix epoch, as a page's timestamps do; a steady clock could
    // not be compared with them.
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

TEST(QuorvelProgramEngineTest, LocationOptionGivesThePageThatPositionThroughTheBridge) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "LocationTest";
    writeLocationBundle(bundle);
    // Taken before the start and again after the end, so a timestamp made during the run must lie
    // between the two.
    const double before = millisecondsNow();
    const auto run = testing_support::runQuorvel(
        {"run", "--headless", "--timeout", "6", "--sandbox", folder.path() + "/sandbox",
         "--location", "52.3676,4.9041,-2.5", bundle.string()},
        60, /*withoutDisplay=*/true);
    const double after = millisecondsNow();
    EXPECT_EQ(run.status, 0) << run.err;

    for (const char* what : {"one-shot", "watch"}) {
        SCOPED_TRACE(what);
        const QRLValue position = printed(run.err, what);
        // printed() gives null when the line is missing; stopping here keeps the lookups below off
        // a null value.
        ASSERT_TRUE(position.is_object()) << run.err;
        EXPECT_EQ(position["latitude"], 52.3676);
        EXPECT_EQ(position["longitude"], 4.9041);
        EXPECT_EQ(position["altitude"], -2.5);
        EXPECT_EQ(position["accuracy"], 0);
        EXPECT_EQ(position["altitudeAccuracy"], 0);
        // In Core Location a negative course or speed marks the value as not valid; --location
        // gives neither.
        EXPECT_EQ(position["heading"], -1);
        EXPECT_EQ(position["velocity"], -1);
        ASSERT_TRUE(position["timestamp"].is_number());
        EXPECT_GE(position["timestamp"].get<double>(), before);
        EXPECT_LE(position["timestamp"].get<double>(), after);
    }
    EXPECT_TRUE(printed(run.err, "cleared").is_object()) << run.err;
    EXPECT_TRUE(printed(run.err, "error").is_null()) << run.err;
}

TEST(QuorvelProgramEngineTest, LocationServicesAreDisabledWithoutASystemBus) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "LocationTest";
    writeLocationBundle(bundle);
    // No --location this time, and the bus address names a path that nothing creates, so the
    // outcome does not depend on whether the machine has a system bus.
    const auto run = testing_support::runQuorvel(
        {"run", "--headless", "--timeout", "5", "--sandbox", folder.path() + "/sandbox",
         bundle.string()},
        60, /*withoutDisplay=*/true,
        {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + folder.path() + "/no-such-bus"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(printed(run.err, "error"),
              (QRLValue{{"code", 1}, {"message", "Location services are disabled."}}))
        << run.err;
    EXPECT_TRUE(printed(run.err, "one-shot").is_null()) << run.err;
}

}  // namespace

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // Opening truncates, so a second call replaces the content; the watch test changes its files
    // this way.
    std::ofstream(file) << text;
}

std::string watchConfig(const std::string& extra = "") {
    // `extra` goes in unchecked before the closing tag: an element left open there makes the whole
    // file malformed, which the watch test uses.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<widget id="org.quorvel.watchtest" version="1.0.0">
    <content src="index.html" />
    <feature name="Console"><param name="ios-package" value="QRLLogger" /></feature>
)" + extra +
           "</widget>";
}

/// A page that prints "PAGE <label>" once it has its bridge.
std::string printingPage(const std::string& label) {
    // The label lands inside a single-quoted script string, so it must not hold a quote or a
    // backslash.
    return R"(<!DOCTYPE html><html><head><script src="quorvel.js"></script><script>
document.addEventListener('deviceready', function () {
    quorvel.exec(null, null, 'Console', 'logLevel', ['LOG', 'PAGE )" +
           label + R"(']);
});
</script></head><body></body></html>)";
}

/// The state of process `pid` from /proc ("R", "S", "Z", …), empty once it is gone.
std::string processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    // The command stands in parentheses and may itself hold spaces or ")", hence the search from
    // the end. In "42 (Xvfb) S 7" the last ")" is at 8 and the state at 10.
    const auto close = line.rfind(')');
    return close == std::string::npos ? std::string() : line.substr(close + 2, 1);
}

/// The first child of `parent` whose command is `name`, 0 when there is none.
int childNamed(int parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // /proc also holds entries that are no processes, such as "self" and "meminfo".
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is passed over.
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        // The kernel cuts command names to 15 characters, so a longer `name` would match nothing.
        if (ppid == parent && line.substr(open + 1, close - open - 1) == name)
            return std::stoi(pid);
    }
    return 0;
}

TEST(QuorvelProgramEngineTest,
     WatchReloadsOnceForABurstAndRestartsForSettingsAndKeepsThePageWhenConfigBreaks) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "WatchTest";
    writeFile(bundle / "config.xml", watchConfig());
    writeFile(bundle / "www" / "index.html", printingPage("v1"));
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  bundle / "www" / "quorvel.js");

    // Each step acts once the line of the step before has shown up.
    int step = 0;
    const auto observer = [&](int pid, const std::string& err) {
        // `err` holds the output so far, so "PAGE v1" is still in it at later calls; moving `step`
        // on keeps the burst from being written again.
        if (step == 0 && err.find("PAGE v1") != std::string::npos) {
            step = 1;
            // A burst: the page, a new script in a new folder, the page again.
            writeFile(bundle / "www" / "index.html", printingPage("draft"));
            writeFile(bundle / "www" / "js" / "app.js", "// more\n");
            writeFile(bundle / "www" / "index.html", printingPage("v2"));
        } else if (step == 1 && err.find("PAGE v2") != std::string::npos) {
            step = 2;
            // The feature element is never closed, so the file no longer parses.
            writeFile(bundle / "config.xml", watchConfig("<feature name=\"Broken\">"));
        } else if (step == 2 && err.find("parse error") != std::string::npos) {
            step = 3;
            // config.xml is still broken on disk here: a page change has to reload all the same.
            writeFile(bundle / "www" / "index.html", printingPage("v3"));
        } else if (step == 3 && err.find("PAGE v3") != std::string::npos) {
            step = 4;
            writeFile(bundle / "config.xml",
                      watchConfig("<preference name=\"DisallowOverscroll\" value=\"true\" />\n"));
        } else if (step == 4 && occurrences(err, "PAGE v3") == 2) {
            // The first "PAGE v3" came from the reload, the second from the restarted application.
            step = 5;
            kill(pid, SIGTERM);
        }
    };
    const auto run =
        testing_support::runQuorvel({"run", "--headless", "--watch", "--timeout", "60", "--sandbox",
                                     folder.path() + "/sandbox", bundle.string()},
                                    90, /*withoutDisplay=*/true, {}, observer);
    // The value tells where the chain stopped: 2 means the parse error never showed up. In that
    // case --timeout ends the run.
    EXPECT_EQ(step, 5) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(occurrences(run.err, "PAGE v1"), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "PAGE v2"), 1u) << run.err;  // one reload for the burst
    EXPECT_EQ(occurrences(run.err, "PAGE draft"), 0u) << run.err;
    // One message names both files, and index.html once although the burst wrote it twice.
    EXPECT_EQ(occurrences(run.err,
                          "quorvel: reloading the page (www/index.html and "
                          "www/js/app.js changed)"),
              1u)
        << run.err;
    EXPECT_EQ(occurrences(run.err, "quorvel: " + (bundle / "config.xml").string() +
                                       ": config.xml parse error line "),
              1u)
        << run.err;
    EXPECT_NE(run.err.find("; the running page stays as it is"), std::string::npos) << run.err;
    EXPECT_EQ(occurrences(run.err, "quorvel: restarting the application (config.xml changed)"), 1u)
        << run.err;
    // The restarted controller says so as a new one does.
    EXPECT_EQ(occurrences(run.err, "Ostrand Quorvel native platform version"), 2u) << run.err;
    EXPECT_EQ(run.err.find("Assertion failure"), std::string::npos) << run.err;
}

TEST(QuorvelProgramEngineTest, ThePrivateDisplayEndsWhenTheProgramIsKilled) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "WatchTest";
    writeFile(bundle / "config.xml", watchConfig());
    writeFile(bundle / "www" / "index.html", printingPage("up"));
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  bundle / "www" / "quorvel.js");
    int server = 0;
    const auto run = testing_support::runQuorvel(
        {"run", "--headless", "--timeout", "60", "--sandbox", folder.path() + "/sandbox",
         bundle.string()},
        90, /*withoutDisplay=*/true, {}, [&](int pid, const std::string& err) {
            if (server || err.find("PAGE up") == std::string::npos) return;
            // The lookup has to come before the kill: an orphaned process gets a new parent, and
            // childNamed would no longer find it. A nonzero `server` also makes later calls return
            // at once.
            server = childNamed(pid, "Xvfb");
            kill(pid, SIGKILL);  // no clean-up of its own can run
        });
    ASSERT_NE(server, 0) << run.err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The server may outlive the program for a moment, so it gets up to 10 seconds. "Z" counts as
    // ended: a zombie has exited and waits for its parent to collect it.
    while (processState(server) != "" && processState(server) != "Z" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string state = processState(server);
    EXPECT_TRUE(state.empty() || state == "Z") << "Xvfb " << server << " is still " << state;
}

TEST(QuorvelProgramEngineTest, WithoutInfoPlistTheIdentifierIsConfigsWidgetId) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "My App";
    writeFile(bundle / "config.xml", watchConfig());
    writeFile(bundle / "www" / "index.html", printingPage("up"));
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  bundle / "www" / "quorvel.js");
    const fs::path dataHome = fs::path(folder.path()) / "data";
    // Without --sandbox the program picks the folder itself; XDG_DATA_HOME keeps that choice
    // inside the temporary folder.
    const auto run = testing_support::runQuorvel(
        {"run", "--headless", "--timeout", "6", bundle.string()}, 60, /*withoutDisplay=*/true,
        {"XDG_DATA_HOME=" + dataHome.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("PAGE up"), std::string::npos) << run.err;
    // The last part is the widget id from watchConfig(), not the bundle's folder name "My App".
    const fs::path sandbox = dataHome / "quorvel" / "org.quorvel.watchtest";
    EXPECT_TRUE(fs::is_directory(sandbox / "Documents"));
    EXPECT_TRUE(fs::exists(sandbox / "Library" / "Preferences" / "org.quorvel.watchtest.plist"));
}

}  // namespace
