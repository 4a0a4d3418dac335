// The quorvel program running the demo bundle headless, as the README's command does on a machine
// without a display: the program starts its own Xvfb, the page's console lines reach standard
// error, and --timeout ends the application through the normal termination path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Platform/Foundation/QRLValue.h"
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

// A bundle whose page asks for one position at high accuracy, then watches until the first
// position and clears the watch, printing every answer as "LOCATION <what> <JSON>".
void writeLocationBundle(const fs::path& bundle) {
    fs::create_directories(bundle / "www");
    fs::copy_file(fs::path(QRL_SOURCE_DIR) / "BridgeScript" / "quorvel.js",
                  bundle / "www" / "quorvel.js");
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
    const std::string marker = "LOCATION " + what + " ";
    const auto at = err.find(marker);
    if (at == std::string::npos) return nullptr;
    const auto from = at + marker.size();
    return QRLValue::parse(err.substr(from, err.find('\n', from) - from), nullptr, false);
}

double millisecondsNow() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

TEST(QuorvelProgramEngineTest, LocationOptionGivesThePageThatPositionThroughTheBridge) {
    Platform::Testing::TemporaryDirectory folder;
    const fs::path bundle = fs::path(folder.path()) / "LocationTest";
    writeLocationBundle(bundle);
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
        ASSERT_TRUE(position.is_object()) << run.err;
        EXPECT_EQ(position["latitude"], 52.3676);
        EXPECT_EQ(position["longitude"], 4.9041);
        EXPECT_EQ(position["altitude"], -2.5);
        EXPECT_EQ(position["accuracy"], 0);
        EXPECT_EQ(position["altitudeAccuracy"], 0);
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
