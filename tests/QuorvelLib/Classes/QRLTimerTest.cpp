/*
 * Checks named timers that log their elapsed milliseconds. Starting files a timer under its name
 * in lower case; stopping finds it in any letter case, logs one line and removes it. The table
 * belongs to one shared instance, so the fixture empties it before and after each test.
 */
#include "QuorvelLib/Classes/QRLTimer.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "Platform/Testing/LogCapture.h"

namespace {

using Platform::Testing::LogCapture;

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override { QRLTimer::clearAll(); }
    void TearDown() override { QRLTimer::clearAll(); }
};

TEST_F(TimerTest, StartAndStopInAnyLetterCaseMeasureOneTimer) {
    LogCapture log;
    QRLTimer::start("PluginStartup");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QRLTimer::stop("pluginSTARTUP");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    // The line shows the name as given to start, not the spelling used to stop.
    ASSERT_TRUE(std::regex_match(lines[0], m,
                                 std::regex(R"(\[QRLTimer\]\[PluginStartup\] (\d+\.\d{6})ms)")))
        << lines[0];
    // A sleep lasts at least as long as asked but may run over, so only the lower bound is
    // checked.
    EXPECT_GE(std::stod(m[1]), 5.0);
    EXPECT_TRUE(QRLTimer::sharedInstance().items().empty());
}

TEST_F(TimerTest, MisuseOnlyLogs) {
    LogCapture log;
    QRLTimer::stop("Never");
    QRLTimer::start("Twice");
    QRLTimer::start("TWICE");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Timer called 'Never' does not exist.",
                                                     "Timer called 'TWICE' already exists."}));
    ASSERT_EQ(QRLTimer::sharedInstance().items().size(), 1u);
    // The refused second start left the first timer in place, with its own spelling.
    EXPECT_EQ(QRLTimer::sharedInstance().items().at("twice")->name(), "Twice");
    QRLTimer::clearAll();
    EXPECT_TRUE(QRLTimer::sharedInstance().items().empty());
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(TimerTest, SharedInstanceIsOneObjectWhicheverThreadAsksFirst) {
    QRLTimer* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own array element, so no lock is needed.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &QRLTimer::sharedInstance(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &QRLTimer::sharedInstance());
}

}  // namespace
