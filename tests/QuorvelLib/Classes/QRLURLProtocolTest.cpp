// The URL protocol of the UI process against a manual main queue, a recording engine and
// recording scheme tasks, without WebKit.
#include "QuorvelLib/Classes/QRLURLProtocol.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "Platform/Dispatch/GlobalQueue.h"
#include "Platform/Foundation/PhotoLibrary.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"
#include "Platform/Testing/ScriptedPhotoLibrary.h"
#include "Platform/UI/WebEngine.h"
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"
#include "support/BridgeTestHost.h"

namespace {

using Platform::URLRequest;
using Platform::URLSchemeResponse;
using Platform::Testing::LogCapture;
using Platform::Testing::ScopedManualMainQueue;
using testing_support::BridgeTestHost;
using testing_support::EchoPlugin;
using testing_support::FunctionWebView;

/// An engine that records the schemes it is asked to serve and the states it is given.
class RecordingEngine : public Platform::WebEngine {
  public:
    std::string defaultUserAgent() override { return "recording"; }
    // The engine supplies no view; the tests pass their own web view to the host.
    std::shared_ptr<Platform::WebView> createWebView() override { return nullptr; }
    // Returning true reports the scheme as served. Repeated registrations are appended too, so a
    // test can tell from the list's length whether a scheme was registered twice.
    bool registerURLSchemeHandler(const std::string& scheme,
                                  std::shared_ptr<Platform::URLSchemeHandler> handler) override {
        schemes.push_back(scheme);
        handlers.push_back(std::move(handler));
        return true;
    }
    void setRequestFilterState(const Platform::RequestFilterState& state) override {
        // States are appended, not replaced, so tests can count publications as well as look at
        // the latest one.
        states.push_back(state);
    }
    std::vector<std::string> schemes;
    std::vector<std::shared_ptr<Platform::URLSchemeHandler>> handlers;
    std::vector<Platform::RequestFilterState> states;
};

/// The scripted photo library with one answer for every asset lookup, given on the global queue,
/// and the URLs it was asked for.
class ScriptedAnswerPhotoLibrary : public Platform::Testing::ScriptedPhotoLibrary {
  public:
    // The URL is noted on the calling thread, while the completion runs later on the global queue,
    // so the protocol has to cope with an answer from another thread.
    void assetDataForURL(const std::string& url, AssetDataCompletion completion) override {
        urls.push_back(url);
        // The block holds a plain pointer to this object and reads both fields when it runs, not
        // when the lookup is made. The library must outlive the queued block, and the fields may
        // change only between lookups.
        Platform::GlobalQueue::shared().async([this, completion] { completion(found, failure); });
    }
    // With neither field set the lookup finds nothing. If both are set, both are passed on, and
    // the protocol is expected to let the failure decide.
    std::optional<Platform::PhotoLibraryAssetData> found;
    std::optional<Platform::PlatformError> failure;
    std::vector<std::string> urls;
};

/// A scheme task that records its one answer (a response or a failure).
class RecordingSchemeTask : public Platform::URLSchemeTask {
  public:
    // Keeps its own copy of the request, which stays valid however long the answer takes.
    explicit RecordingSchemeTask(URLRequest request) : request_(std::move(request)) {}
    const URLRequest& request() const override { return request_; }
    void didFinishWithResponse(URLSchemeResponse response) override {
        // Answers may come from the global queue while the test thread waits, so both lists are
        // touched under the mutex.
        std::lock_guard lock(mutex_);
        responses_.push_back(std::move(response));
        answered_.notify_all();
    }
    void didFailWithError(const Platform::PlatformError& error) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(error);
        answered_.notify_all();
    }
    /// The response, or absent when the task failed (or got no answer in time).
    std::optional<URLSchemeResponse> waitForResponse() {
        std::unique_lock lock(mutex_);
        // Either kind of answer ends the wait. The time limit turns a missing answer into a failed
        // expectation instead of a hanging test.
        EXPECT_TRUE(answered_.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return !responses_.empty() || !failures_.empty(); }));
        // A task must be answered exactly once: zero means that the wait ran out, two that both a
        // response and a failure, or a repeat, came in.
        EXPECT_EQ(responses_.size() + failures_.size(), 1u);
        if (responses_.empty()) return std::nullopt;
        return responses_.front();
    }

  private:
    URLRequest request_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<URLSchemeResponse> responses_;
    std::vector<Platform::PlatformError> failures_;
};

using Headers = URLSchemeResponse::HeaderFields;
/// Every answer: its type, never stored; one carried under the private scheme is readable by a
/// page of any origin.
Headers answerHeaders(const std::string& type) {
    return {{"Content-Type", type}, {"Cache-Control", "no-store"}};
}
Headers carriedAnswerHeaders() {
    return {{"Content-Type", "text/plain"},
            {"Cache-Control", "no-store"},
            {"Access-Control-Allow-Origin", "*"}};
}
// Copies the bytes as they are, without converting any encoding.
std::string text(const URLSchemeResponse& response) {
    return std::string(response.body().begin(), response.body().end());
}

constexpr std::int64_t kIdentity = 4242;

// The protocol keeps its registrations in static state shared by all instances, so each test
// resets it before and after. Main-queue work runs only when a test turns the manual queue, which
// lets a test look at the state between two steps.
class QRLURLProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset publishes a state of its own. The recording engine is already installed at
        // this point, so a test that counts states must clear the list first.
        QRLURLProtocol::resetForTesting();
        // Scripts are recorded instead of run, so a fetch by the bridge shows up as an entry in
        // the list.
        webView = std::make_shared<FunctionWebView>([this](const std::string& script) {
            scripts.push_back(script);
            return std::string();
        });
        host = BridgeTestHost::make(webView);
        plugin = std::make_shared<EchoPlugin>();
        host->registerPlugin("Echo", plugin);
        whitelist = std::make_shared<QRLWhitelist>(
            std::vector<std::string>{"file:///*", "content:///*", "data:///*", "http://ok.test"});
    }
    // Runs while the engine is still in its slot, because the members are destroyed after
    // TearDown.
    void TearDown() override { QRLURLProtocol::resetForTesting(); }

    // Left to each test and not done in SetUp, so that a test can first start a log capture or
    // change the whitelist.
    void registerHost() { QRLURLProtocol::registerViewController(kIdentity, host, whitelist); }

    // Makes a request from the registered controller, named by the user agent. With the default
    // URL it goes to the bridge; with another one it is an ordinary load from the same page.
    static URLRequest bridge(std::initializer_list<std::pair<std::string, std::string>> headers,
                             const std::string& url = "file:///!vex_exec") {
        URLRequest request(url);
        request.addValue("Agent/1 (" + std::to_string(kIdentity) + ")", "User-Agent");
        for (const auto& [name, value] : headers) request.addValue(value, name);
        return request;
    }

    // Sends a request through the scheme handler and waits for its outcome. By default the URL is
    // wrapped in the private scheme; photo-library URLs go in unwrapped, since their own scheme is
    // registered. The main queue does not turn during the wait, so an answer that depended on it
    // would run into the time limit.
    std::optional<URLSchemeResponse> load(const URLRequest& original, bool carried = true) {
        URLRequest request = original;
        if (carried) request.setURL(QRLURLProtocolRules::requestURLForURL(original.URL()));
        auto task = std::make_shared<RecordingSchemeTask>(request);
        protocol.startURLSchemeTask(task);
        return task->waitForResponse();
    }

    // Members are destroyed in reverse order, so the queue outlives the host, the plugin and the
    // protocol declared after it.
    ScopedManualMainQueue queue;
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    // Must follow the engine, which its initializer reads.
    Platform::ScopedService<Platform::WebEngine> engineSlot{Platform::WebEngine::slot(), engine};
    std::shared_ptr<FunctionWebView> webView;
    std::vector<std::string> scripts;
    std::shared_ptr<BridgeTestHost> host;
    std::shared_ptr<EchoPlugin> plugin;
    std::shared_ptr<QRLWhitelist> whitelist;
    QRLURLProtocol protocol;
};

// The schemes are registered with the engine once, at the first controller, whereas each real
// change to the set of controllers publishes a new state.
TEST_F(QRLURLProtocolTest, RegistrationServesTheSchemesOnceAndPublishesEveryChange) {
    LogCapture log;
    engine->states.clear();  // what the reset published
    registerHost();
    EXPECT_EQ(engine->schemes, (std::vector<std::string>{"qrl-request", "assets-library"}));
    // The next lines index the list, so a missing state has to end the test here.
    ASSERT_EQ(engine->states.size(), 1u);
    EXPECT_EQ(engine->states[0].identities, (std::vector<std::int64_t>{kIdentity}));
    EXPECT_EQ(engine->states[0].whitelistOrigins, whitelist->origins());
    // The format is published with its placeholder unfilled; the URL is put in for each refusal.
    EXPECT_EQ(engine->states[0].rejectionFormat, "ERROR whitelist rejection: url='%@'");

    // A later controller's whitelist (here: none) is not used and warns nothing.
    auto other = BridgeTestHost::make();
    QRLURLProtocol::registerViewController(7, other, nullptr);
    EXPECT_EQ(engine->schemes.size(), 2u);
    // Identities are published in ascending order, not in order of registration: 7 came second but
    // stands before 4242.
    EXPECT_EQ(engine->states.back().identities, (std::vector<std::int64_t>{7, kIdentity}));
    EXPECT_EQ(engine->states.back().whitelistOrigins, whitelist->origins());

    QRLURLProtocol::unregisterViewController(kIdentity);
    EXPECT_EQ(engine->states.back().identities, (std::vector<std::int64_t>{7}));
    const auto published = engine->states.size();
    QRLURLProtocol::unregisterViewController(kIdentity);  // already gone: nothing changes
    EXPECT_EQ(engine->states.size(), published);
    // The warning depends on the first controller alone, and that one had a whitelist.
    EXPECT_EQ(log.count("WARNING: NO whitelist has been set in QRLURLProtocol."), 0u);
}

TEST_F(QRLURLProtocolTest, AFirstControllerWithoutWhitelistWarnsAndFiltersNothing) {
    LogCapture log;
    QRLURLProtocol::registerViewController(kIdentity, host, nullptr);
    EXPECT_EQ(log.count("WARNING: NO whitelist has been set in QRLURLProtocol."), 1u);
    // The whitelist is absent, which differs from an empty list: absent means that nothing is
    // filtered.
    EXPECT_FALSE(engine->states.back().whitelistOrigins);
    // The host is in no whitelist and would be refused if one were set.
    EXPECT_FALSE(QRLURLProtocol::canInitWithRequest(bridge({}, "http://anything.test/")));
}

TEST_F(QRLURLProtocolTest, ABatchIsEnqueuedBeforeTheRunThatExecutesItAndTheRequestDeclined) {
    registerHost();
    const std::string batch = R"([["c1","Echo","record",["a"]]])";
    // The return value declines the load, but the call has already passed the commands on.
    // Deciding a bridge request therefore has an effect, and each call hands its batch over again.
    EXPECT_FALSE(QRLURLProtocol::canInitWithRequest(bridge({{"rc", "1"}, {"cmds", batch}})));
    // Handed over without waiting: nothing has run yet.
    EXPECT_TRUE(plugin->calls.empty());
    // One block enqueues the batch and a second one executes it. Swapped, the run would find an
    // empty queue and the commands would be left waiting.
    EXPECT_EQ(queue->pending(), 2u);
    queue->runOne();  // the batch is enqueued ...
    EXPECT_TRUE(plugin->calls.empty());
    queue->runOne();  // ... and the next turn runs it
    // In the batch entry "c1" comes first, then the plugin name, the method and its arguments, so
    // "record" with ["a"] arrives as "record:a".
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:a"}));
    EXPECT_TRUE(scripts.empty());  // a batch in the header needs no fetch
}

TEST_F(QRLURLProtocolTest, APokeFetchesOnceAndIsTakenEvenWhenTheQueueDropsIt) {
    registerHost();
    // The answer is given at once, while the fetch waits for a turn of the main queue.
    EXPECT_TRUE(QRLURLProtocol::canInitWithRequest(bridge({{"rc", "1"}})));
    EXPECT_TRUE(scripts.empty());
    queue->runUntilIdle();
    EXPECT_EQ(scripts,
              (std::vector<std::string>{"quorvel.require('quorvel/exec').nativeFetchMessages()"}));
    // An empty "cmds" counts as a poke, just like a missing one. The number 1 was already used, so
    // the request is still taken but triggers no second fetch.
    EXPECT_TRUE(QRLURLProtocol::canInitWithRequest(bridge({{"rc", "1"}, {"cmds", ""}})));
    queue->runUntilIdle();
    EXPECT_EQ(scripts.size(), 1u);  // a repeated number is not fetched again

    // The same through the private scheme: 200, no body, never stored.
    const auto response = load(bridge({{"rc", "2"}}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->headers(), carriedAnswerHeaders());
    EXPECT_TRUE(response->body().empty());
    // The response came before this turn, so it does not wait for the fetch. The new number 2 then
    // brings the total to two scripts.
    queue->runUntilIdle();
    EXPECT_EQ(scripts.size(), 2u);
}

TEST_F(QRLURLProtocolTest, ABridgeRequestWithoutRcIsLoggedAndRunsNothing) {
    registerHost();
    LogCapture log;
    // The commands are present, but without "rc" the request is dropped before anything reaches
    // the main queue.
    EXPECT_FALSE(QRLURLProtocol::canInitWithRequest(bridge({{"cmds", "[[\"c\",\"Echo\"]]"}})));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"!quorvel request missing rc header"}));
    EXPECT_EQ(queue->pending(), 0u);
    // Carried to the UI process, a declined bridge request fails as the engine fails it.
    EXPECT_FALSE(load(bridge({})));
    const auto batch = R"([["c1","Echo","record",["b"]]])";
    // The load fails and yet its batch runs once the queue turns: a failed bridge load says
    // nothing about whether the commands were accepted.
    EXPECT_FALSE(load(bridge({{"rc", "5"}, {"cmds", batch}})));
    queue->runUntilIdle();
    EXPECT_EQ(plugin->calls, (std::vector<std::string>{"record:b"}));
}

TEST_F(QRLURLProtocolTest, ARefusalIsAnswered401WithTheRejectionLineLoggedOnce) {
    registerHost();
    LogCapture log;
    const auto response = load(bridge({}, "http://refused.test/x?y=1"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 401);
    // The line names the original URL with its query, not the wrapped one that the task carried.
    EXPECT_EQ(text(*response), "ERROR whitelist rejection: url='http://refused.test/x?y=1'");
    EXPECT_EQ(response->headers(), carriedAnswerHeaders());
    // Comparing the whole log shows that deciding and answering together write the line once.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{"ERROR whitelist rejection: url='http://refused.test/x?y=1'"}));

    // An allowed URL, a custom scheme or a gone controller's request is not the protocol's.
    EXPECT_FALSE(QRLURLProtocol::canInitWithRequest(bridge({}, "http://ok.test/")));
    EXPECT_FALSE(QRLURLProtocol::canInitWithRequest(bridge({}, "my-scheme://x/")));
    QRLURLProtocol::unregisterViewController(kIdentity);
    EXPECT_FALSE(QRLURLProtocol::canInitWithRequest(bridge({}, "http://refused.test/")));
    EXPECT_FALSE(QRLURLProtocol::canInitWithRequest(bridge({{"rc", "9"}})));
    // With its controller gone, the load ends in a failure and not in a 401, since no rule applies
    // to it any more.
    EXPECT_FALSE(load(bridge({}, "http://refused.test/")));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(QRLURLProtocolTest, ARejectionLineThatIsNotASCIIGoesWithoutBody) {
    // The two escaped bytes are one UTF-8 character outside ASCII. The format is set before
    // registration, so it is in place when the protocol takes over the whitelist.
    whitelist->setWhitelistRejectionFormatString("Abgelehnt \xc3\xbc %@");
    registerHost();
    LogCapture log;
    const auto response = load(bridge({}, "http://refused.test/"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 401);
    // The text is dropped as a whole instead of being sent with the character replaced; the status
    // still tells the page of the refusal.
    EXPECT_TRUE(response->body().empty());
}

TEST_F(QRLURLProtocolTest, PhotoLibraryItemsAreServedByTheLookupsOutcome) {
    const std::string url = "assets-library://asset/asset.JPG?id=7&ext=JPG";
    // No host is registered in this test and the request has no user agent, so nothing here
    // depends on a controller.
    EXPECT_TRUE(QRLURLProtocol::canInitWithRequest(URLRequest(url)));  // no controller needed
    // No library installed: nothing is found.
    auto response = load(URLRequest(url), false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 404);

    auto library = std::make_shared<ScriptedAnswerPhotoLibrary>();
    Platform::ScopedService<Platform::PhotoLibrary> slot(Platform::PhotoLibrary::slot(), library);
    // A library is now installed but has neither data nor failure, which gives the same 404 as
    // having no library.
    response = load(URLRequest(url), false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 404);
    EXPECT_EQ(response->headers(), answerHeaders("text/plain"));

    // The zero byte in the middle would cut the body short if it were handled as a C string.
    library->found = Platform::PhotoLibraryAssetData{{0xff, 0xd8, 0x00, 0xd9}, "image/jpeg"};
    response = load(URLRequest(url), false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->body(), (std::vector<std::uint8_t>{0xff, 0xd8, 0x00, 0xd9}));
    EXPECT_EQ(response->headers(), answerHeaders("image/jpeg"));

    // The data from the previous step is still set, so this also shows that a failure outweighs
    // it: the answer is 401 and the image is not sent.
    library->failure = Platform::PlatformError("PhotoLibrary", 1, "access refused");
    response = load(URLRequest(url), false);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 401);
    EXPECT_TRUE(response->body().empty());
    // A response can arrive while the block that produced it is still finishing. Waiting here lets
    // it end before the library it points to is destroyed.
    Platform::GlobalQueue::shared().waitIdle();
    // Four loads were made, but the first one came before the library was installed, so it was
    // asked three times, each time with the full URL.
    EXPECT_EQ(library->urls, (std::vector<std::string>(3, url)));
}

}  // namespace
