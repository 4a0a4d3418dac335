/*
 * Checks the user-agent lock and the stored default user agent against two fakes: an engine that
 * counts reads of its user agent, and a settings store kept in maps. The code under test holds
 * static state, so the fixture resets it before and after each test and puts the fakes in afresh.
 * Control runs through callbacks: acquireLock hands over a token, setUserAgent needs that token,
 * and releaseLock passes the lock to the next waiter. The last test swaps the fake store for the
 * standard user defaults and reads the file back from disk.
 */
#include "QuorvelLib/Classes/QRLUserAgentUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/WebEngine.h"
#include "support/TestBundle.h"

namespace {

// The read count tells a cached answer from a fresh one, and agent can be changed in mid-test so
// that the two differ in text as well.
class CountingEngine : public Platform::WebEngine {
  public:
    std::string defaultUserAgent() override {
        ++reads;
        return agent;
    }
    std::shared_ptr<Platform::WebView> createWebView() override { return nullptr; }
    std::string agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    int reads = 0;
};

/// The settings store as a map, counting writes to disk.
struct MemoryStore {
    std::map<std::string, std::string> values;
    // Kept apart from values so that a test can tell a registration default from a stored setting.
    std::map<std::string, std::string> registered;
    int synchronized = 0;

    // The lambdas capture this, so the MemoryStore must stay where it is and outlive their use.
    // They are given in the order read, write, synchronize, register.
    QRLUserAgentUtil::SettingsStore store() {
        return {
            [this](const std::string& key) -> std::optional<std::string> {
                const auto it = values.find(key);
                // A missing key is reported as no value, not as an empty string.
                if (it == values.end()) return std::nullopt;
                return it->second;
            },
            [this](const std::string& value, const std::string& key) { values[key] = value; },
            [this] { ++synchronized; },
            [this](const std::string& value, const std::string& key) { registered[key] = value; }};
    }
};

class QRLUserAgentUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With the state reset first, each test starts with no cached text and with 1 as the first
        // token.
        QRLUserAgentUtil::resetForTesting();
        Platform::WebEngine::install(engine);
        QRLUserAgentUtil::setSettingsStore(memory.store());
    }
    void TearDown() override {
        // The store's lambdas point into memory, which is destroyed after TearDown, so the static
        // state is reset while they are still valid.
        QRLUserAgentUtil::resetForTesting();
        Platform::WebEngine::install(nullptr);
        // The engine's user agent is shared by the whole process and would otherwise carry over
        // from a test that set it.
        Platform::WebEngine::setUserAgent(std::nullopt);
    }

    std::shared_ptr<CountingEngine> engine = std::make_shared<CountingEngine>();
    MemoryStore memory;
};

TEST_F(QRLUserAgentUtilTest, TokensAreGivenInTurnAndNeverReused) {
    Platform::Testing::LogCapture log;
    std::vector<long> granted;
    long first = 0, second = 0;
    QRLUserAgentUtil::acquireLock([&](long token) { granted.push_back(first = token); });
    EXPECT_EQ(granted, (std::vector<long>{1}));  // at once, before returning
    QRLUserAgentUtil::acquireLock([&](long token) { granted.push_back(second = token); });
    EXPECT_EQ(granted.size(), 1u);  // waits

    // The variable is passed by reference and set to 0, and the waiting callback runs within this
    // same call, so granted grows from {1} to {1, 2} before it returns.
    QRLUserAgentUtil::releaseLock(first);
    EXPECT_EQ(granted, (std::vector<long>{1, 2}));  // inside the release
    EXPECT_EQ(first, 0);
    EXPECT_EQ(log.count("Gave lock 2"), 1u);

    QRLUserAgentUtil::releaseLock(first);  // 0: nothing happens
    // Nobody waits now, so the lock becomes free; numbering still goes on, and the next token is
    // 3, not 1.
    QRLUserAgentUtil::releaseLock(second);
    EXPECT_EQ(second, 0);
    long third = 0;
    QRLUserAgentUtil::acquireLock([&](long token) { third = token; });
    EXPECT_EQ(third, 3);
    EXPECT_EQ(log.count("Gave lock 3"), 0u);  // a free lock is taken without a line
}

TEST_F(QRLUserAgentUtilTest, WaitersAreServedOldestFirst) {
    std::vector<std::string> order;
    long held = 0;
    // Taking the lock first makes the five later requests queue up instead of running at once.
    QRLUserAgentUtil::acquireLock([&](long token) { held = token; });
    for (const char* name : {"a", "b", "c", "d", "e"})
        QRLUserAgentUtil::acquireLock([&, name](long token) {
            order.push_back(name);
            held = token;
        });
    for (int i = 0; i < 5; ++i) {
        // releaseLock zeroes its argument while the next waiter's callback writes held. The copy
        // keeps these two writes apart, so the new token is still in held for the next round. Five
        // rounds release tokens 1 to 5, and "e" ends up holding 6.
        long releasing = held;
        QRLUserAgentUtil::releaseLock(releasing);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(QRLUserAgentUtilTest, SettingTheUserAgentMakesItTheOneForNextLoads) {
    long token = 0;
    QRLUserAgentUtil::acquireLock([&](long t) { token = t; });
    QRLUserAgentUtil::setUserAgent("Agent (42)", token);
    EXPECT_EQ(Platform::WebEngine::userAgent(), std::optional<std::string>("Agent (42)"));
    EXPECT_EQ(memory.registered["UserAgent"], "Agent (42)");
    EXPECT_EQ(memory.synchronized, 0);  // a registration default is never written
}

using QRLUserAgentUtilDeathTest = QRLUserAgentUtilTest;

TEST_F(QRLUserAgentUtilDeathTest, WrongTokenStopsTheProgram) {
    // This style runs the child by starting the test program again, which suits a process that may
    // have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    long token = 0;
    QRLUserAgentUtil::acquireLock([&](long t) { token = t; });
    // 1 + 5 gives the 6 expected in the message. The death happens in a child process, so here the
    // lock is still held with token 1 for the second check.
    long stale = token + 5;
    EXPECT_DEATH(QRLUserAgentUtil::releaseLock(stale),
                 "QuorvelLib/Classes/QRLUserAgentUtil.*Got token 6, expected 1");
    // Token 0 is ignored by releaseLock but stops the program here.
    EXPECT_DEATH(QRLUserAgentUtil::setUserAgent("x", 0), "Got token 0, expected 1");
}

TEST_F(QRLUserAgentUtilTest, DefaultUserAgentIsReadOnceAndKeptWithItsVersionText) {
    EXPECT_EQ(QRLUserAgentUtil::originalUserAgent(), engine->agent);
    EXPECT_EQ(QRLUserAgentUtil::originalUserAgent(), engine->agent);
    EXPECT_EQ(engine->reads, 1);
    EXPECT_EQ(memory.values["Quorvel-User-Agent"], engine->agent);
    EXPECT_EQ(memory.values["Quorvel-User-Agent-Version"], QRLUserAgentUtil::userAgentVersion());
    // The text and its version are two writes followed by a single synchronize.
    EXPECT_EQ(memory.synchronized, 1);
    const auto& device = Platform::Device::current();
    EXPECT_EQ(QRLUserAgentUtil::userAgentVersion().rfind(
                  device.model() + " " + device.systemVersion() + " ", 0),
              0u);

    // The next launch finds it in the store.
    QRLUserAgentUtil::resetForTesting();
    // The maps outlive the reset, so this stands for a new launch with the old settings; reads
    // staying at 1 shows that the engine was not asked.
    QRLUserAgentUtil::setSettingsStore(memory.store());
    EXPECT_EQ(QRLUserAgentUtil::originalUserAgent(), engine->agent);
    EXPECT_EQ(engine->reads, 1);

    // A stored text under another version text (a system update, another locale) is read anew.
    memory.values["Quorvel-User-Agent-Version"] = "Old Model 1.0 en_US";
    // The next call drops the text held in memory; without it, the changed store would not be
    // looked at.
    memory.values["Quorvel-User-Agent"] = "stale agent";
    QRLUserAgentUtil::onAppLocaleDidChange();
    EXPECT_EQ(QRLUserAgentUtil::originalUserAgent(), engine->agent);
    EXPECT_EQ(engine->reads, 2);
    EXPECT_EQ(memory.values["Quorvel-User-Agent-Version"], QRLUserAgentUtil::userAgentVersion());
}

TEST_F(QRLUserAgentUtilTest, LocaleChangeForgetsTheCachedUserAgent) {
    QRLUserAgentUtil::originalUserAgent();
    engine->agent = "after the locale changed";
    EXPECT_NE(QRLUserAgentUtil::originalUserAgent(), engine->agent);
    // The platform's locale-change notification reaches it.
    Platform::NotificationCenter::defaultCenter().post(
        Platform::NSCurrentLocaleDidChangeNotification);
    // The notification clears only the copy in memory. The stored text would still match the
    // current version text, so that is changed too, to force a new read.
    memory.values["Quorvel-User-Agent-Version"] = "another locale";
    EXPECT_EQ(QRLUserAgentUtil::originalUserAgent(), "after the locale changed");
}

TEST_F(QRLUserAgentUtilTest, StandardUserDefaultsKeepTheUserAgentInTheSandboxesStore) {
    Platform::Testing::TemporarySandbox sandbox;
    testing_support::TestBundle bundle;
    bundle.writeInfoPlist({{"CFBundleIdentifier", "org.quorvel.useragent"}});
    // Replaces the map store that SetUp put in; from here on memory is not used.
    QRLUserAgentUtil::useStandardUserDefaults();
    EXPECT_EQ(QRLUserAgentUtil::originalUserAgent(), engine->agent);
    // A second object opened on the same path shows what reached the disk, not what the shared
    // object holds in memory.
    const Platform::UserDefaults onDisk(Platform::UserDefaults::standardUserDefaultsPath());
    EXPECT_EQ(onDisk.stringForKey("Quorvel-User-Agent"), engine->agent);
    EXPECT_EQ(onDisk.stringForKey("Quorvel-User-Agent-Version"),
              QRLUserAgentUtil::userAgentVersion());

    // The lock's user agent is a registration-level default: answered, never written.
    long token = 0;
    QRLUserAgentUtil::acquireLock([&](long granted) { token = granted; });
    QRLUserAgentUtil::setUserAgent("Agent (7)", token);
    EXPECT_EQ(Platform::UserDefaults::standardUserDefaults()->stringForKey("UserAgent"),
              "Agent (7)");
    EXPECT_FALSE(Platform::UserDefaults(Platform::UserDefaults::standardUserDefaultsPath())
                     .stringForKey("UserAgent"));
    QRLUserAgentUtil::releaseLock(token);
}

}  // namespace
