/*
 * Runs batches of JSON commands through a command queue and checks which ones reach the recording
 * plugin, in what order and with what log lines. A batch comes in through enqueueCommandBatch or
 * as the page's answer to a fetch, and executePending then runs what is ready. Here "queue" is the
 * hand-stepped main queue and "host->queue()" is the command queue under test, so work put off to
 * a later turn runs when a test steps it. A batch that is still being parsed, or that the page
 * still owes, holds its place, and batches behind it must wait.
 */
#include "QuorvelLib/Classes/QRLCommandQueue.h"

#include <gtest/gtest.h>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "support/BridgeTestHost.h"

using namespace testing_support;
using Platform::Testing::LogCapture;
using Platform::Testing::ScopedManualMainQueue;

namespace {

// Builds a new host, page view and plugin for every test; what ran is read back from plugin->calls
// as "action:first argument".
class QRLCommandQueueTest : public ::testing::Test {
  protected:
    // The page view's function hands pageBatch over once: the swap leaves it empty, so the next
    // evaluation returns empty text and the same commands cannot run twice.
    void SetUp() override {
        webView = std::make_shared<FunctionWebView>([this](const std::string&) {
            std::string next;
            std::swap(next, pageBatch);
            return next;
        });
        host = BridgeTestHost::make(webView);
        plugin = std::make_shared<EchoPlugin>();
        host->registerPlugin("Echo", plugin);
    }

    // A batch of one "record" command whose text has exactly `length` UTF-16 code units.
    static std::string batchOfLength(std::size_t length, const std::string& tag) {
        // The fixed parts are measured and the rest is filled with 'x'. For 4095 and the tag
        // "sync" the head takes 31 characters and the tail 4, which leaves 4060. All text is
        // ASCII, so bytes equal UTF-16 units. A length below head plus tail would wrap around, as
        // the sizes are unsigned.
        const std::string head = R"([["c","Echo","record",[")" + tag + "\",\"";
        const std::string tail = R"("]]])";
        return head + std::string(length - head.size() - tail.size(), 'x') + tail;
    }

    // Alternates between the two queues, since a finished background parse can post to the main
    // queue. The first round runs even with nothing pending, because a parse may still be under
    // way; the limit of 100 rounds keeps a queue that refills itself from hanging the test.
    void drain() {
        for (int i = 0; i < 100 && (queue->pending() > 0 || i == 0); ++i) {
            Platform::GlobalQueue::shared().waitIdle();
            queue->runUntilIdle();
        }
    }

    // Declared first, so it is in place before SetUp builds the host and is destroyed after the
    // host.
    ScopedManualMainQueue queue;
    std::shared_ptr<FunctionWebView> webView;
    std::shared_ptr<BridgeTestHost> host;
    std::shared_ptr<EchoPlugin> plugin;
    // Commands the page returns at its next evaluation; empty means it has none.
    std::string pageBatch;
};

// Service names match in any letter case ("ECHO" and "echo" both reach Echo), while action names
// must match exactly ("Record" is refused).
TEST_F(QRLCommandQueueTest, RunsCommandsInArrivalOrderAndReportsBadOnes) {
    LogCapture log;
    host->queue()->enqueueCommandBatch(
        R"([["c1","Echo","record",["a"]],["c2","ECHO","record",["b"]]])");
    // One batch with four bad commands and a good one at the end: unknown service, unknown action,
    // null service and an array of two elements. Each is reported once and skipped, so c7 still
    // runs.
    host->queue()->enqueueCommandBatch(
        R"([["c3","Nope","record",[]],["c4","Echo","Record",[]],)"
        R"(["c5",null,"record",[]],["c6","Echo"],["c7","echo","record",["c"]]])");
    // An empty batch adds no command and no log line that the counts below would notice.
    host->queue()->enqueueCommandBatch("");
    host->queue()->executePending();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:a", "record:b", "record:c"}));
    EXPECT_EQ(log.count("ERROR: Plugin 'Nope' not found, or is not a QRLPlugin. Check your plugin "
                        "mapping in config.xml."),
              1u);
    EXPECT_EQ(log.count("ERROR: Method 'Record:' not defined in Plugin 'Echo'"), 1u);
    EXPECT_EQ(log.count("ERROR: Classname and/or methodName not found for command."), 1u);
    EXPECT_EQ(log.countContaining("ERROR: Malformed command"), 1u);
    EXPECT_FALSE(host->queue()->currentlyExecuting());
}

// A dropped batch must also give up its place, or "after" would wait behind it forever.
TEST_F(QRLCommandQueueTest, BatchesThatDoNotParseAreDroppedWithoutHoldingUpLaterOnes) {
    LogCapture log;
    host->queue()->enqueueCommandBatch("not json");
    host->queue()->enqueueCommandBatch(R"({"an":"object"})");
    host->queue()->enqueueCommandBatch(
        "[" + std::string(5000, '['));  // long and broken: background parse
    host->queue()->enqueueCommandBatch(R"([["c","Echo","record",["after"]]])");
    host->queue()->executePending();
    drain();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:after"}));
    // Two messages for three dropped batches: the object is well-formed JSON and merely not an
    // array, so it does not count as a parse error.
    EXPECT_EQ(log.countContaining("NSString JSONObject error: "), 2u);
}

// Pins the boundary at 4095 UTF-16 units: that length is parsed at once, one unit more goes to the
// background.
TEST_F(QRLCommandQueueTest, LongBatchesParseInTheBackgroundAndKeepTheirPlace) {
    const std::string atLimit = batchOfLength(4095, "sync");
    const std::string overLimit = batchOfLength(4096, "long");
    ASSERT_EQ(Platform::utf16Length(atLimit), 4095u);
    ASSERT_EQ(Platform::utf16Length(overLimit), 4096u);

    // A batch at the limit is parsed on the spot: it runs without any other turn.
    host->queue()->enqueueCommandBatch(atLimit);
    // There is no drain here on purpose; a background parse would leave calls empty at the next
    // check.
    host->queue()->executePending();
    ASSERT_EQ(plugin->calls.size(), 1u);
    EXPECT_EQ(plugin->calls[0].rfind("record:sync", 0), 0u);

    plugin->calls.clear();
    host->queue()->enqueueCommandBatch(R"([["c","Echo","record",["before"]]])");
    host->queue()->enqueueCommandBatch(overLimit);
    // This batch is short enough to be parsed at once, so it is ready before the long one ahead of
    // it and would overtake it if places were not kept.
    host->queue()->enqueueCommandBatch(R"([["c","Echo","record",["after"]]])");
    host->queue()->executePending();
    drain();
    ASSERT_EQ(plugin->calls.size(), 3u);
    EXPECT_EQ(plugin->calls[0], "record:before");
    EXPECT_EQ(plugin->calls[1].rfind("record:long", 0), 0u);
    EXPECT_EQ(plugin->calls[2], "record:after");
}

/// A web view whose evaluations all give up waiting; the test hands in the page's late answers.
class GivingUpWebView : public FunctionWebView {
  public:
    // Returning nullopt tells the caller that no answer came in time; the stored callback is then
    // the one way the answer can still arrive.
    std::optional<std::string> evaluateJavaScriptKeepingLateAnswer(const std::string& script,
                                                                   LateAnswer lateAnswer) override {
        scripts.push_back(script);
        lateAnswers.push_back(std::move(lateAnswer));
        return std::nullopt;
    }
    // Uses at(), so answering an evaluation that was never made throws instead of reading past the
    // end.
    void answer(std::size_t index, const std::string& text) { lateAnswers.at(index)(text); }
    // Grows in step with scripts, so one index names both an evaluation and its callback.
    std::vector<LateAnswer> lateAnswers;
};

TEST_F(QRLCommandQueueTest, ABatchTheWebViewAnswersLateKeepsItsPlace) {
    const auto late = std::make_shared<GivingUpWebView>();
    const auto lateHost = BridgeTestHost::make(late);
    // The fixture's plugin serves this second host too, so its calls show up in plugin->calls as
    // usual.
    lateHost->registerPlugin("Echo", plugin);
    const auto commands = lateHost->queue();

    // The fetch takes its place in the queue although it brings no commands yet; the batch
    // enqueued next stands behind it.
    commands->fetchCommandsFromJs();  // the page is busy: no answer in time
    commands->enqueueCommandBatch(R"([["c","Echo","record",["queued after"]]])");
    commands->executePending();
    drain();
    EXPECT_TRUE(plugin->calls.empty()) << "a later batch overtook the one still due";

    late->answer(0, R"([["c","Echo","record",["answered late"]]])");
    drain();
    EXPECT_EQ(plugin->calls,
              (std::vector<std::string>{"record:answered late", "record:queued after"}));

    // A page that never answers (its process ended) gives its place up.
    plugin->calls.clear();
    commands->fetchCommandsFromJs();
    commands->enqueueCommandBatch(R"([["c","Echo","record",["next"]]])");
    // Index 1 is the second fetch of this test. Empty text counts as an answer, so the place is
    // released and "next" can run.
    late->answer(1, "");
    drain();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:next"}));
}

// A gathered evaluation returns a JSON array of strings, each the text of one batch or empty. All
// of them must run in array order in the single place the evaluation holds.
TEST_F(QRLCommandQueueTest, AGatheredEvaluationAnsweredLateKeepsOnePlaceForAllItsBatches) {
    const auto late = std::make_shared<GivingUpWebView>();
    const auto lateHost = BridgeTestHost::make(late);
    lateHost->registerPlugin("Echo", plugin);
    // Two results of one turn go to the page together; the page is busy and answers late.
    for (const char* id : {"a", "b"})
        lateHost->delegate()->sendPluginResult(
            QRLPluginResult::resultWithStatus(QRLResultStatus::OK), std::string(id));
    // The results are sent on a later turn, which lets both share one script; the queue has to be
    // stepped before the script can be counted.
    drain();
    ASSERT_EQ(late->scripts.size(), 1u);
    lateHost->queue()->enqueueCommandBatch(R"([["c","Echo","record",["queued after"]]])");
    lateHost->queue()->executePending();
    drain();
    EXPECT_TRUE(plugin->calls.empty()) << "a later batch overtook the ones still due";

    // The empty middle entry contributes nothing and must not stop "second" from running before
    // "queued after".
    late->answer(0, R"(["[[\"c\",\"Echo\",\"record\",[\"first\"]]]","",)"
                    R"("[[\"c\",\"Echo\",\"record\",[\"second\"]]]"])");
    drain();
    EXPECT_EQ(plugin->calls,
              (std::vector<std::string>{"record:first", "record:second", "record:queued after"}));
}

TEST_F(QRLCommandQueueTest, RequestNumberPokesAcceptOnlyAFreshIncreasingNumber) {
    auto& q = *host->queue();
    // Only accepted pokes evaluate a script up to the last step, so the script count equals the
    // number of fetches.
    auto fetches = [&] { return webView->scripts.size(); };
    q.processXhrExecBridgePoke(2);
    EXPECT_EQ(fetches(), 0u);  // the first poke after a page start must be 1
    q.processXhrExecBridgePoke(1);
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(webView->scripts[0], "quorvel.require('quorvel/exec').nativeFetchMessages()");
    q.processXhrExecBridgePoke(1);
    EXPECT_EQ(fetches(), 1u);
    // Numbers may skip: 3 is accepted after 1, since it only has to be larger than the last one
    // accepted.
    q.processXhrExecBridgePoke(3);
    EXPECT_EQ(fetches(), 2u);
    // After a reset the next number must be 1 again, so 4 is refused although it is larger than 3.
    q.resetRequestId();
    q.processXhrExecBridgePoke(4);
    EXPECT_EQ(fetches(), 2u);
    pageBatch = R"([["c","Echo","record",["poked"]]])";
    // An accepted poke fetches and runs in one call; nothing is enqueued, executed or drained by
    // the test itself.
    q.processXhrExecBridgePoke(1);
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:poked"}));
}

TEST_F(QRLCommandQueueTest, BatchesQueuedInsideAnActionRunInTheOuterRun) {
    bool nested = false;
    plugin->onCall = [&](const QRLInvokedUrlCommand& command) {
        // Without this guard x and y would enqueue further batches when they run, and the run
        // would not end.
        if (command.argumentAtIndex(0) != QRLValue("outer")) return;
        host->queue()->enqueueCommandBatch(R"([["c","Echo","record",["x"]]])");
        host->queue()->executePending();  // returns at once: a run is in progress
        host->queue()->enqueueCommandBatch(R"([["c","Echo","record",["y"]]])");
        host->queue()->executePending();
        // At most "outer" itself can be recorded by now; a second entry would mean x or y ran
        // inside its action.
        nested = plugin->calls.size() > 1;
    };
    host->queue()->enqueueCommandBatch(R"([["c","Echo","record",["outer"]]])");
    host->queue()->executePending();
    EXPECT_FALSE(nested);
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:outer", "record:x", "record:y"}));
    // All three ran within the one outer call, so no continuation was left on the main queue.
    EXPECT_EQ(queue->pending(), 0u);
}

// The time limit is checked between commands: a slow action is not cut short, but the command
// after it is put off.
TEST_F(QRLCommandQueueTest, ARunYieldsAfterEightMillisecondsAndReportsSlowActions) {
    LogCapture log;
    host->queue()->enqueueCommandBatch(
        R"([["c","Echo","slow",[]],["c","Echo","record",["rest"]]])");
    host->queue()->executePending();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"slow:"}));
    // The warning is matched in two pieces because the measured time between them varies.
    EXPECT_EQ(log.countContaining("THREAD WARNING: ['Echo'] took '"), 1u);
    EXPECT_EQ(log.countContaining("' ms. Plugin should use a background thread."), 1u);
    ASSERT_EQ(queue->pending(), 1u);  // the rest waits for a later turn of the main loop
    queue->runOne();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"slow:", "record:rest"}));
}

// The exception reaches the caller, yet the executing flag must be cleared on the way out, or
// later runs would return at once. The failed command is not tried again; the next run goes on
// with the one after it.
TEST_F(QRLCommandQueueTest, AnExceptionFromAnActionLeavesTheQueueUsable) {
    host->queue()->enqueueCommandBatch(
        R"([["c","Echo","throws",[]],["c","Echo","record",["next"]]])");
    EXPECT_THROW(host->queue()->executePending(), std::runtime_error);
    EXPECT_FALSE(host->queue()->currentlyExecuting());
    host->queue()->executePending();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"throws:", "record:next"}));
}

// After dispose a fetch evaluates no script. Batches are still accepted and parsed, but their
// commands find no plugin and end in the usual error.
TEST_F(QRLCommandQueueTest, DisposedQueueReachesNothing) {
    LogCapture log;
    host->queue()->dispose();
    host->queue()->fetchCommandsFromJs();
    EXPECT_TRUE(webView->scripts.empty());
    host->queue()->enqueueCommandBatch(R"([["c","Echo","record",[]]])");
    host->queue()->executePending();
    EXPECT_TRUE(plugin->calls.empty());
    EXPECT_EQ(log.countContaining("ERROR: Plugin 'Echo' not found"), 1u);
}

}  // namespace
