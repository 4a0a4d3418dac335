// The helpers plugins share: typed argument getters and the ways a plugin answers a command.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Foundation/QRLValue.h"
#include "QuorvelLib/Classes/QRLInvokedUrlCommand.h"
#include "QuorvelLib/Classes/QRLPlugin.h"
#include "support/RecordingCommandDelegate.h"

namespace {

using testing_support::RecordingCommandDelegate;

// ---- typed getters ------------------------------------------------------------------------

QRLInvokedUrlCommand mixedCommand() {
    // The numbers at the line ends are the indexes used by the tests below, so new arguments
    // belong at the end, and the tests' end-of-list indexes move with them.
    QRLValue arguments = QRLValue::array();
    arguments.push_back("text");                                          // 0
    arguments.push_back(7);                                               // 1
    arguments.push_back(2.75);                                            // 2
    arguments.push_back(true);                                            // 3
    arguments.push_back(false);                                           // 4
    arguments.push_back(nullptr);                                         // 5
    arguments.push_back(QRLValue::array({1, 2}));                         // 6
    arguments.push_back(QRLValue::object({{"a", 1}}));                    // 7
    // The wrapper object is what a page sends for bytes; the command turns it into a binary value,
    // so it later reads as data and no longer as a dictionary.
    arguments.push_back({{"QRLType", "ArrayBuffer"}, {"data", "AQI="}});  // 8: bytes 01 02
    arguments.push_back(-1);                                              // 9
    arguments.push_back(std::numeric_limits<std::uint64_t>::max());       // 10
    arguments.push_back(1e300);                                           // 11
    arguments.push_back(-2.5);                                            // 12
    arguments.push_back("12");                                            // 13: a number as text
    return QRLInvokedUrlCommand(std::move(arguments), "cb", "Svc", "act");
}

// One argument and what each scalar getter must give for it; an empty optional means that the
// getter must report no value.
struct ScalarCase {
    std::size_t index;
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<std::int64_t> integer;
    std::optional<std::uint64_t> unsignedValue;
    std::optional<bool> boolean;
};

TEST(QRLInvokedUrlCommandGetters, ScalarsFollowTheReadingRules) {
    constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
    // The largest unsigned value, 2^64 - 1, does not fit a signed integer and reads as this
    // maximum instead of wrapping to -1.
    constexpr auto kMaxSigned = std::numeric_limits<std::int64_t>::max();
    // Unsigned reads of negative numbers wrap after truncation: -1 becomes 2^64 - 1, and -2.5
    // first becomes -2 and then 2^64 - 2, written as kMax64 - 1. Values too large for the type
    // stop at its maximum, so 1e300 gives kMaxSigned and kMax64.
    const ScalarCase cases[] = {
        // index  text     number  integer  unsigned  bool
        {0, "text", {}, {}, {}, {}},
        {1, {}, 7.0, 7, 7u, true},
        {2, {}, 2.75, 2, 2u, true},  // a fraction truncates
        {3, {}, 1.0, 1, 1u, true},   // a boolean counts as a number
        {4, {}, 0.0, 0, 0u, false},
        {5, {}, {}, {}, {}, {}},  // JSON null reads as absent
        {6, {}, {}, {}, {}, {}},  // containers are no scalars
        {7, {}, {}, {}, {}, {}},
        {8, {}, {}, {}, {}, {}},
        {9, {}, -1.0, -1, kMax64, true},  // a negative size compares as huge
        {10, {}, 18446744073709551615.0, kMaxSigned, kMax64, true},
        {11, {}, 1e300, kMaxSigned, kMax64, true},  // saturates
        {12, {}, -2.5, -2, kMax64 - 1, true},
        {13, "12", {}, {}, {}, {}},  // text is never read as a number here
        {14, {}, {}, {}, {}, {}},    // beyond the end
        {1000, {}, {}, {}, {}, {}},
    };
    const auto command = mixedCommand();
    for (const auto& c : cases) {
        // The same checks run for each row, so the trace is what names the argument in a failure
        // message.
        SCOPED_TRACE("argument " + std::to_string(c.index));
        EXPECT_EQ(command.textArgument(c.index), c.text);
        EXPECT_EQ(command.numberArgument(c.index), c.number);
        EXPECT_EQ(command.integerArgument(c.index), c.integer);
        EXPECT_EQ(command.unsignedArgument(c.index), c.unsignedValue);
        EXPECT_EQ(command.boolArgument(c.index), c.boolean);
    }
}

TEST(QRLInvokedUrlCommandGetters, ContainersAndBytesPointIntoTheCommandOnlyForTheirKind) {
    const auto command = mixedCommand();
    // Fifteen rounds cover the arguments 0 to 13 and index 14, which lies just past the end and
    // must give null from all three getters.
    for (std::size_t index = 0; index < 15; ++index) {
        SCOPED_TRACE("argument " + std::to_string(index));
        EXPECT_EQ(command.arrayArgument(index) != nullptr, index == 6);
        EXPECT_EQ(command.dictionaryArgument(index) != nullptr, index == 7);
        EXPECT_EQ(command.dataArgument(index) != nullptr, index == 8);
    }
    // These pointers refer to storage inside the command, so they are valid only while it lives
    // and its arguments stay unchanged.
    EXPECT_EQ(*command.arrayArgument(6), QRLValue::array({1, 2}));
    EXPECT_EQ((*command.dictionaryArgument(7))["a"], 1);
    EXPECT_EQ(*command.dataArgument(8), (QRLData{1, 2}));
    // No copy: the pointer is the command's own argument.
    EXPECT_EQ(command.dataArgument(8), &command.arguments()[8].get_binary());
}

TEST(QRLInvokedUrlCommandGetters, DescriptionReadsAnyPresentArgumentAsText) {
    const auto command = mixedCommand();
    EXPECT_EQ(command.descriptionArgument(0), "text");
    EXPECT_EQ(command.descriptionArgument(1), "7");
    EXPECT_EQ(command.descriptionArgument(2), "2.75");
    // Containers are described over several lines in parentheses, not as JSON, which would be
    // [1,2].
    EXPECT_EQ(command.descriptionArgument(6), "(\n    1,\n    2\n)");
    EXPECT_EQ(command.descriptionArgument(13), "12");
    // JSON null counts as absent even here, just like an index past the end.
    EXPECT_EQ(command.descriptionArgument(5), std::nullopt);
    EXPECT_EQ(command.descriptionArgument(14), std::nullopt);
}

// ---- answering --------------------------------------------------------------------------

// A delegate that hands each result to a promise the test keeps, so the test can give up the
// delegate itself and still see whether the answer was sent.
class PromisingDelegate : public RecordingCommandDelegate {
  public:
    explicit PromisingDelegate(std::shared_ptr<std::promise<std::string>> outbox)
        : outbox_(std::move(outbox)) {}
    void sendPluginResult(QRLPluginResult::Ptr result,
                          const std::optional<std::string>& callbackId) override {
        // A promise takes one value and throws on a second, so this delegate suits commands that
        // are answered once. Id and message are joined into one text, such as Slow1:"still here",
        // to be compared in a single check.
        outbox_->set_value(callbackId.value_or("") + ":" +
                           result->argumentsAsJSON().value_or("(none)"));
    }

  private:
    // Shared with the test, so the promise does not depend on how long the delegate lives.
    std::shared_ptr<std::promise<std::string>> outbox_;
};

// Its background work waits for the test to let go, then answers with the plugin's own state.
class SlowPlugin : public QRLPlugin {
  public:
    std::string className() const override { return "SlowPlugin"; }
    // The shared future is taken by value because the work holds its own copy, which must stay
    // usable after this call has returned.
    void slow(const QRLInvokedUrlCommand& command, std::shared_future<void> release) {
        // The work uses the plugin through a plain `this`. That holds because answerInBackground
        // keeps a shared plugin alive until the work is done, and runs the work before returning
        // when there is no shared owner.
        answerInBackground(command, [this, release] {
            release.wait();
            // Written before the result is returned and thus before the answer is sent, so a test
            // that has waited for the answer can read it without a lock.
            workThread = std::this_thread::get_id();
            return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, reply);
        });
    }
    // Read by the work as a member, so the right text in the answer shows that the plugin still
    // existed then.
    std::string reply = "still here";
    std::thread::id workThread;
};

TEST(QRLPluginAnswers, BackgroundAnswerArrivesAfterTheCallerDroppedPluginAndDelegate) {
    auto outbox = std::make_shared<std::promise<std::string>>();
    auto answered = outbox->get_future();
    std::promise<void> release;

    auto delegate = std::make_shared<PromisingDelegate>(outbox);
    auto plugin = std::make_shared<SlowPlugin>();
    plugin->setCommandDelegate(delegate);
    // Weak pointers watch the two objects without keeping them alive themselves.
    std::weak_ptr<SlowPlugin> weakPlugin = plugin;
    std::weak_ptr<QRLCommandDelegate> weakDelegate = delegate;

    plugin->slow(testing_support::makeCommand("Slow1", "Slow", "slow"),
                 release.get_future().share());
    plugin.reset();
    delegate.reset();
    // The work still holds both, so neither is gone before it has answered.
    EXPECT_FALSE(weakPlugin.expired());
    EXPECT_FALSE(weakDelegate.expired());
    // Opened only after the checks above. Had the work been free to run earlier, it could have
    // answered and let go of both objects, and the checks would depend on timing.
    release.set_value();

    // The limit turns a lost answer into a failed test instead of one that hangs.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answered.get(), "Slow1:\"still here\"");
}

TEST(QRLPluginAnswers, WorkRunsInTheBackgroundUnlessThePluginCannotBeKeptAlive) {
    std::promise<void> release;
    // The gate is open from the start. The plugin on the stack does its work on this very thread,
    // where waiting for a later release would never end.
    release.set_value();
    const auto released = release.get_future().share();
    const auto command = testing_support::makeCommand("W1", "Slow", "slow");

    auto delegate = std::make_shared<RecordingCommandDelegate>();
    auto shared = std::make_shared<SlowPlugin>();
    shared->setCommandDelegate(delegate);
    shared->slow(command, released);
    // This wait must come before workThread is read, since the other thread writes it.
    ASSERT_TRUE(delegate->waitForResults(1));
    EXPECT_NE(shared->workThread, std::this_thread::get_id());

    // A plugin on the stack has no shared owner: it is answered at once, on this thread.
    SlowPlugin onStack;
    onStack.setCommandDelegate(delegate);
    onStack.slow(command, released);
    // No wait is needed: the answer was sent before slow() returned, next to the one from the
    // shared plugin.
    EXPECT_EQ(delegate->results().size(), 2u);
    EXPECT_EQ(onStack.workThread, std::this_thread::get_id());
    EXPECT_EQ(delegate->lastResult().callbackId, "W1");
    EXPECT_EQ(delegate->lastResult().message, QRLValue("still here"));
}

TEST(QRLPluginAnswers, RunInBackgroundHandsTheWorkItsDelegateForSeveralAnswers) {
    auto delegate = std::make_shared<RecordingCommandDelegate>();
    auto plugin = std::make_shared<SlowPlugin>();
    plugin->setCommandDelegate(delegate);
    plugin->runInBackground([](QRLCommandDelegate& d) {
        auto progress = QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::OK, 50);
        // The first answer leaves the callback open for the next one; the second keeps the default
        // and closes it.
        progress->setKeepCallbackAsBool(true);
        d.sendPluginResult(progress, "P1");
        d.sendPluginResult(QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::OK, 100),
                           "P1");
    });
    // Both answers come from one piece of work, one after the other, so index 0 is the progress of
    // 50 and index 1 the final 100.
    ASSERT_TRUE(delegate->waitForResults(2));
    const auto results = delegate->results();
    EXPECT_TRUE(results[0].keepCallback);
    EXPECT_EQ(results[1].message, QRLValue(100));
    EXPECT_FALSE(results[1].keepCallback);
}

TEST(QRLPluginAnswers, WithoutADelegateNothingRuns) {
    SlowPlugin plugin;
    bool ran = false;
    plugin.runInBackground([&](QRLCommandDelegate&) { ran = true; });
    // The work itself is skipped here, not just its answer: without a delegate there would be
    // nobody to send the result to.
    plugin.answerInBackground(testing_support::makeCommand("N1", "Slow", "slow"), [&] {
        ran = true;
        return QRLPluginResult::resultWithStatus(QRLResultStatus::OK);
    });
    EXPECT_FALSE(ran);
}

}  // namespace
