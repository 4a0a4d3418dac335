/*
 * Drives the command delegate against a stub web view and a main queue that runs only when the
 * test pumps it, so the tests can check both the exact text sent to the page and the turn in which
 * it goes. A result or script sent through the delegate becomes an evaluation or a function call
 * on the web view. What that returns is a batch of commands the page had queued, which the command
 * queue runs on the echo plugin. The tests therefore read the web view's record for the outgoing
 * half and the plugin's calls for the returning half. Work left on the main queue has no effect
 * until it is pumped.
 */
#include "QuorvelLib/Classes/QRLCommandDelegateImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/TemporarySandbox.h"
#include "support/BridgeTestHost.h"

using namespace testing_support;
using Platform::Testing::LogCapture;
using Platform::Testing::ScopedManualMainQueue;

namespace {

// The start of a result's script when it is evaluated alone. The stub page matches it at position
// 0 to decide whether an evaluation may carry queued commands back.
constexpr const char* kCallbackPrefix = "quorvel.require('quorvel/exec').nativeCallback(";

// Plays the page with a lambda: a test puts commands in pageBatch, and the next callback or
// nativeEvalAndFetch script collects them.
class QRLCommandDelegateImplTest : public ::testing::Test {
  protected:
    void SetUp() override {
        webView = std::make_shared<FunctionWebView>([this](const std::string& script) {
            evaluatedOn.push_back(std::this_thread::get_id());
            if (script.rfind(kCallbackPrefix, 0) == 0 ||
                script.find("nativeEvalAndFetch") != std::string::npos) {
                // The swap empties pageBatch, so a batch is handed out once; a plain return would
                // give the same commands to every later evaluation.
                std::string next;
                std::swap(next, pageBatch);
                return next;
            }
            return std::string();
        });
        host = BridgeTestHost::make(webView);
        plugin = std::make_shared<EchoPlugin>();
        host->registerPlugin("Echo", plugin);
    }

    // Declared first, so it is in place before the host is built and is destroyed after the
    // members that post to it.
    ScopedManualMainQueue queue;
    std::shared_ptr<FunctionWebView> webView;
    std::shared_ptr<BridgeTestHost> host;
    std::shared_ptr<EchoPlugin> plugin;
    // JSON text of the next batch, a list of [callbackId, service, action, arguments] entries;
    // empty means the page has nothing queued.
    std::string pageBatch;
    std::vector<std::thread::id> evaluatedOn;
};

// Pins the limits: 100 characters pass and 101 fail, and a letter outside ASCII is refused. An
// absent id is invalid while an empty one is valid, so the two must not be treated alike.
TEST_F(QRLCommandDelegateImplTest, CallbackIdRules) {
    auto& d = *host->delegate();
    struct Case {
        std::optional<std::string> id;
        bool valid;
    } cases[] = {
        {std::string(100, 'a'), true},
        {std::string(101, 'a'), false},
        {"Camera123", true},
        {"a.b_c-d", true},
        {"a b", false},
        {"a'b", false},
        {"a/b", false},
        {"\xC3\xA9", false},
        {std::nullopt, false},
        {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.isValidCallbackId(c.id), c.valid) << c.id.value_or("<absent>");
}

// Compares the whole list of scripts, so an extra, missing or reordered evaluation fails as well
// as a wrong character.
TEST_F(QRLCommandDelegateImplTest, SendsTheExactCallbackScript) {
    LogCapture log;
    auto result = QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "abc");
    // Keeping the callback shows up as the last argument: 1 for X1, 0 for the others.
    result->setKeepCallbackAsBool(true);
    // Each alone: a result that is not gathered with others is evaluated as it stands.
    host->delegate()->sendPluginResult(result, "X1");
    queue->runUntilIdle();
    host->delegate()->sendPluginResult(QRLPluginResult::resultWithStatus(QRLResultStatus::ERROR),
                                       "X2");
    queue->runUntilIdle();
    // A null result still answers the page, with status 0 and the bare text (null) as its message.
    host->delegate()->sendPluginResult(nullptr, "X3");
    queue->runUntilIdle();
    host->delegate()->sendPluginResult(
        QRLPluginResult::resultWithStatusMessageAsArrayBuffer(QRLResultStatus::OK, {'h', 'i'}),
        "X4");
    queue->runUntilIdle();
    // A buffer nested below the top level of a multipart message cannot be written.
    host->delegate()->sendPluginResult(
        QRLPluginResult::resultWithStatusMessageAsMultipart(
            QRLResultStatus::OK, QRLValue::array({QRLValue::array({Platform::makeData({1})})})),
        "X5");
    queue->runUntilIdle();
    // None of these three sends adds a script, yet only two log lines are expected: "INVALID"
    // consists of permitted characters, while the id with a space and the absent id break the id
    // rules.
    host->delegate()->sendPluginResult(result, "INVALID");
    host->delegate()->sendPluginResult(result, "bad id");
    host->delegate()->sendPluginResult(result, std::nullopt);
    queue->runUntilIdle();
    EXPECT_EQ(webView->scripts,
              (std::vector<std::string>{
                  "quorvel.require('quorvel/exec').nativeCallback('X1',1,\"abc\",1)",
                  "quorvel.require('quorvel/exec').nativeCallback('X2',9,null,0)",
                  "quorvel.require('quorvel/exec').nativeCallback('X3',0,(null),0)",
                  "quorvel.require('quorvel/exec').nativeCallback('X4',1,"
                  "{\"QRLType\":\"ArrayBuffer\",\"data\":\"aGk=\"},0)",
                  "quorvel.require('quorvel/exec').nativeCallback('X5',1,(null),0)",
              }));
    EXPECT_EQ(log.count("Invalid callback id received by sendPluginResult"), 2u);
}

/// A web view that carries function calls without scripts, as the engine's does: records each
/// call and answers with `answer`, a JSON array of batch texts.
class CallingWebView : public FunctionWebView {
  public:
    // Returning true is what moves results from script text to callFunctionKeepingLateAnswer.
    bool carriesFunctionCalls() const override { return true; }
    std::optional<std::string> callFunctionKeepingLateAnswer(const std::string& path,
                                                             const std::string& lists,
                                                             LateAnswer) override {
        willUse();
        calls.push_back(path + " " + lists);
        // The prepared answer is given once; later calls get "[]", which holds no batches.
        return std::exchange(answer, "[]");
    }
    std::vector<std::string> calls;
    std::string answer = "[]";
};

TEST(QRLCommandDelegateCallsTest, ResultsGoAsTheArgumentsOfNativeCallbackAndScriptsStayScripts) {
    ScopedManualMainQueue queue;
    auto webView = std::make_shared<CallingWebView>();
    auto host = BridgeTestHost::make(webView);
    auto plugin = std::make_shared<EchoPlugin>();
    host->registerPlugin("Echo", plugin);
    auto& delegate = *host->delegate();
    auto kept = QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "abc");
    kept->setKeepCallbackAsBool(true);
    delegate.sendPluginResult(kept, "X1");
    queue->runUntilIdle();
    delegate.sendPluginResult(nullptr, "X3");
    queue->runUntilIdle();
    delegate.sendPluginResult(
        QRLPluginResult::resultWithStatusMessageAsArrayBuffer(QRLResultStatus::OK, {'h', 'i'}),
        "X4");
    queue->runUntilIdle();
    // Two results ready together: one call; the batches it brings back run.
    webView->answer = R"(["", "[[\"c2\",\"Echo\",\"record\",[\"next\"]]]"])";
    // Both sends finish before the main queue is pumped, so both results are waiting together and
    // share one call. The answer prepared above has one entry per result: an empty text for "a"
    // and a batch for "b", whose command shows up as "record:next".
    std::thread([&] {
        delegate.sendPluginResult(QRLPluginResult::resultWithStatus(QRLResultStatus::ERROR), "a");
        delegate.sendPluginResult(
            QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, "(null)"), "b");
    }).join();
    queue->runUntilIdle();
    // A missing message travels as JSON null here, whereas the string "(null)" stays a quoted
    // string. That string also contains the sequence that closes a plain raw literal, hence the x
    // delimiter on the last entry.
    EXPECT_EQ(
        webView->calls,
        (std::vector<std::string>{
            R"(quorvel.exec.nativeCallback [["X1",1,"abc",1]])",
            R"(quorvel.exec.nativeCallback [["X3",0,null,0]])",
            R"(quorvel.exec.nativeCallback [["X4",1,{"QRLType":"ArrayBuffer","data":"aGk="},0]])",
            R"x(quorvel.exec.nativeCallback [["a",9,null,0],["b",1,"(null)",0]])x",
        }));
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:next"}));
    EXPECT_TRUE(webView->scripts.empty());

    // A result gathered with a plugin's script goes in one script, as it would alone.
    webView->calls.clear();
    std::thread([&] {
        delegate.sendPluginResult(QRLPluginResult::resultWithStatus(QRLResultStatus::OK), "c");
        delegate.evalJs("done()");
    }).join();
    queue->runUntilIdle();
    EXPECT_TRUE(webView->calls.empty());
    ASSERT_EQ(webView->scripts.size(), 1u);
    EXPECT_NE(webView->scripts[0].find("try{k=x.nativeCallback('c',1,null,0)}"), std::string::npos)
        << webView->scripts[0];
}

// Joining the thread first proves that sending alone evaluates nothing: it leaves one task on the
// main queue, and the evaluation happens on the thread that runs it.
TEST_F(QRLCommandDelegateImplTest, ResultsFromBackgroundThreadsAreEvaluatedOnTheMainThreadLater) {
    std::thread([&] {
        host->delegate()->sendPluginResult(QRLPluginResult::resultWithStatus(QRLResultStatus::OK),
                                           "bg");
    }).join();
    EXPECT_TRUE(webView->scripts.empty());
    ASSERT_EQ(queue->pending(), 1u);
    queue->runOne();
    ASSERT_EQ(evaluatedOn.size(), 1u);
    EXPECT_EQ(evaluatedOn[0], std::this_thread::get_id());
}

// The answer to c1 is evaluated while the run is still going, and that evaluation returns c2. The
// "record" action sends no answer, so c1's script stays the only one.
TEST_F(QRLCommandDelegateImplTest, AResultInsideAnActionIsEvaluatedInTheSameRunAndSoIsItsBatch) {
    pageBatch = R"([["c2","Echo","record",["next"]]])";
    host->queue()->enqueueCommandBatch(R"([["c1","Echo","echo",["hi"]]])");
    const auto start = std::chrono::steady_clock::now();
    host->queue()->executePending();
    // Measured around the whole call, so it is no shorter than the run itself; a value within the
    // limit means the run did not use up its time.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(webView->scripts,
              (std::vector<std::string>{
                  "quorvel.require('quorvel/exec').nativeCallback('c1',1,\"hi\",0)"}));
    // A run that used up its time (a loaded machine, a sanitizer) rightly yields and goes on in
    // a later turn; otherwise the batch ran in the same run.
    if (took.count() <= QRLCommandQueue::kMaxExecutionSeconds) {
        EXPECT_EQ(plugin->calls, (std::vector<std::string>{"echo:hi", "record:next"}));
        EXPECT_EQ(queue->pending(), 0u);
    }
    queue->runUntilIdle();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"echo:hi", "record:next"}));
}

// Only the answer is put off: the action has already run when the flush returns, and its script
// goes out once the queue is pumped.
TEST_F(QRLCommandDelegateImplTest, DelayedResponsesWaitForALaterTurn) {
    host->queue()->enqueueCommandBatch(R"([["c1","Echo","echo",["hi"]]])");
    host->delegate()->flushCommandQueueWithDelayedJs();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"echo:hi"}));
    EXPECT_TRUE(webView->scripts.empty());
    queue->runUntilIdle();
    EXPECT_EQ(webView->scripts.size(), 1u);
}

// With false the script is evaluated before evalJs returns; by default it waits for the main
// queue. pageBatch is filled only after the first call, so the recorded command can come only from
// the second.
TEST_F(QRLCommandDelegateImplTest, EvalJsWrapsTheScriptAndRunsWhatThePageQueued) {
    host->delegate()->evalJs("doThing()", false);
    EXPECT_EQ(webView->scripts,
              (std::vector<std::string>{
                  "quorvel.require('quorvel/exec').nativeEvalAndFetch(function(){doThing()})"}));
    pageBatch = R"([["c","Echo","record",["from-eval"]]])";
    host->delegate()->evalJs("later()");
    EXPECT_EQ(webView->scripts.size(), 1u);  // queued for the next turn
    queue->runUntilIdle();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:from-eval"}));
}

TEST_F(QRLCommandDelegateImplTest, RunsBackgroundWorkOffTheMainThread) {
    std::thread::id ranOn;
    host->delegate()->runInBackground([&] { ranOn = std::this_thread::get_id(); });
    // ranOn is written on another thread through a reference to this local, so the test must wait
    // for the work before reading it or returning.
    Platform::GlobalQueue::shared().waitIdle();
    // A default id would mean that the block never ran, which the next check alone would not
    // notice.
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

// A leading slash makes no difference to the path found under www, and a file that does not exist
// gives no path.
TEST_F(QRLCommandDelegateImplTest, FindsWebFilesInTheBundle) {
    Platform::Testing::TemporaryDirectory dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() + "/www/sub");
    std::ofstream(dir.path() + "/www/index.html") << "x";
    std::ofstream(dir.path() + "/www/sub/page.html") << "x";
    Platform::Bundle::setMainBundle(std::make_shared<Platform::Bundle>(dir.path()));
    auto& d = *host->delegate();
    EXPECT_EQ(d.pathForResource("index.html"), dir.path() + "/www/index.html");
    EXPECT_EQ(d.pathForResource("/index.html"), dir.path() + "/www/index.html");
    EXPECT_EQ(d.pathForResource("sub/page.html"), dir.path() + "/www/sub/page.html");
    EXPECT_EQ(d.pathForResource("/sub/page.html"), dir.path() + "/www/sub/page.html");
    EXPECT_FALSE(d.pathForResource("missing.html"));
    // The main bundle is shared by the whole process and would otherwise keep pointing at this
    // test's directory. The checks above are non-fatal, so a failed one still reaches this line.
    Platform::Bundle::setMainBundle(nullptr);
}

}  // namespace
