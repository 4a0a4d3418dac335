// The qrlfile protocol against a recording scheme task, without a web engine.
#include "Plugins/quorvel-plugin-file/QRLFilesystemURLProtocol.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "Plugins/quorvel-plugin-file/QRLFileTestSupport.h"

namespace file_test {
namespace {

using Platform::URLRequest;
using Platform::URLSchemeResponse;

/// A scheme task that records its one answer and lets a test wait for it.
class RecordingSchemeTask : public Platform::URLSchemeTask {
  public:
    explicit RecordingSchemeTask(std::string url) : request_(std::move(url)) {}
    const URLRequest& request() const override { return request_; }
    void didFinishWithResponse(URLSchemeResponse response) override {
        // The answer may arrive on another thread than the one waiting for it, so both this write
        // and the reads in waitForResponse hold the mutex.
        std::lock_guard lock(mutex_);
        responses_.push_back(std::move(response));
        answered_.notify_all();
    }
    // An error leaves responses_ empty, so a test that gets one reports this failure and then
    // waits out its full time limit as well.
    void didFailWithError(const Platform::PlatformError&) override {
        ADD_FAILURE() << "the protocol never fails a task";
    }

    // The predicate is tested before the first sleep, so an answer given while startURLSchemeTask
    // was still running is not missed. After ten seconds without one, both expectations fail and
    // an empty response is returned, because front() on an empty vector is undefined.
    URLSchemeResponse waitForResponse() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(answered_.wait_for(lock, std::chrono::seconds(10),
                                       [&] { return !responses_.empty(); }));
        EXPECT_EQ(responses_.size(), 1u);
        return responses_.empty() ? URLSchemeResponse() : responses_.front();
    }

  private:
    URLRequest request_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<URLSchemeResponse> responses_;
};

class QRLFilesystemURLProtocolTest : public FilePluginFixture {
  protected:
    // Starts the plugin if the test has not done so, since the protocol answers 404 without one.
    // Each load gets a task of its own: waitForResponse expects exactly one answer per task, so a
    // reused task would fail on its second load.
    URLSchemeResponse load(const std::string& url) {
        file();
        auto task = std::make_shared<RecordingSchemeTask>(url);
        protocol.startURLSchemeTask(task);
        return task->waitForResponse();
    }
    QRLFilesystemURLProtocol protocol;
};

using Headers = URLSchemeResponse::HeaderFields;

TEST_F(QRLFilesystemURLProtocolTest, AnswersWithTheBytesAndTheirType) {
    writeFile(docs() + "/pics/a.png", "not really a png");
    writeFile(docs() + "/noextension", "x");
    auto response = load(url("persistent", "/pics/a.png"));
    EXPECT_EQ(response.statusCode(), 200);
    // The whole header map is compared, so an additional header fails the test just as a wrong
    // value does.
    EXPECT_EQ(response.headers(),
              (Headers{{"Cache-Control", "no-cache"}, {"Content-Type", "image/png"}}));
    EXPECT_EQ(std::string(response.body().begin(), response.body().end()), "not really a png");
    response = load(url("persistent", "/noextension?v=2"));
    EXPECT_EQ(response.headers(),
              (Headers{{"Cache-Control", "no-cache"}, {"Content-Type", "*/*"}}));
}

TEST_F(QRLFilesystemURLProtocolTest, AnythingUnreadableIs404WithOnlyTheCacheRule) {
    // The cases fail for different reasons: no such file, no such file system, no file system
    // name, a space that makes the text no URL, and the photo library in both of its spellings. A
    // page sees the same answer for each.
    for (const std::string& missing :
         {url("persistent", "/missing.txt"), url("nosuchfs", "/a.txt"),
          std::string("qrlfile://localhost/"), url("persistent", "/a b"),
          std::string("assets-library://asset/asset.JPG?id=1&ext=JPG"),
          url("assets-library", "/asset/asset.JPG?id=1&ext=JPG")}) {
        const auto response = load(missing);
        EXPECT_EQ(response.statusCode(), 404) << missing;
        EXPECT_EQ(response.headers(), (Headers{{"Cache-Control", "no-cache"}})) << missing;
        EXPECT_TRUE(response.body().empty());
    }
}

TEST_F(QRLFilesystemURLProtocolTest, WithoutAFilePluginNothingIsServed) {
    // The task is handed to the protocol directly because load() would start the plugin, whose
    // absence is the point here.
    auto task = std::make_shared<RecordingSchemeTask>(url("persistent", "/a.txt"));
    protocol.startURLSchemeTask(task);
    EXPECT_EQ(task->waitForResponse().statusCode(), 404);
}

TEST_F(QRLFilesystemURLProtocolTest, TakesQrlfileRequestsOnly) {
    EXPECT_TRUE(QRLFilesystemURLProtocol::canInitWithRequest(
        URLRequest("qrlfile://localhost/persistent/a")));
    // The scheme alone decides; neither a host nor a path is needed. The next check shows that its
    // case counts.
    EXPECT_TRUE(QRLFilesystemURLProtocol::canInitWithRequest(URLRequest("qrlfile:whatever")));
    EXPECT_FALSE(QRLFilesystemURLProtocol::canInitWithRequest(
        URLRequest("QRLFILE://localhost/persistent/a")));
    EXPECT_FALSE(QRLFilesystemURLProtocol::canInitWithRequest(URLRequest("file:///a")));
    // Unlike canInitWithRequest, this comparison ignores the case of the scheme, while a different
    // query makes two requests distinct.
    EXPECT_TRUE(QRLFilesystemURLProtocol::requestIsCacheEquivalent(
        URLRequest("qrlfile://localhost/p/a?x"), URLRequest("QRLFILE://localhost/p/a?x")));
    EXPECT_FALSE(QRLFilesystemURLProtocol::requestIsCacheEquivalent(
        URLRequest("qrlfile://localhost/p/a?x"), URLRequest("qrlfile://localhost/p/a?y")));
    EXPECT_EQ(
        QRLFilesystemURLProtocol::canonicalRequestForRequest(URLRequest("qrlfile://localhost/p/a"))
            .URL(),
        "qrlfile://localhost/p/a");
}

}  // namespace
}  // namespace file_test
