// Transfer sources that are not regular files: a FIFO, a device, a folder. They are refused at
// once, as a file that cannot be read, and never hold the main thread or the loading thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileTransferTestFixture.h"
#include "Platform/Net/RawHttpServer.h"

using namespace transfer_testing;
using namespace std::chrono_literals;
using net_testing::RawHttpServer;

namespace {

class QRLFileTransferNonRegularSourcesTest : public FileTransferTest {
  protected:
    void SetUp() override {
        FileTransferTest::SetUp();
        std::filesystem::create_directories(documents(""));
        ASSERT_EQ(::mkfifo(fifo().c_str(), 0600), 0);
        std::filesystem::create_directories(documents("folder"));
    }
    // Whatever went wrong, nothing stays blocked on the FIFO: a reader waiting in open() is let go.
    void TearDown() override {
        const int writer = ::open(fifo().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FileTransferTest::TearDown();
    }
    std::string fifo() const { return documents("pipe"); }

    // The final answer of a transfer that must come within a second, without the main thread
    // having been held.
    std::optional<RecordedResult> promptAnswer(const std::string& action, const std::string& id,
                                               QRLValue arguments) {
        const auto started = std::chrono::steady_clock::now();
        run(action, id, std::move(arguments));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << id;
        return finalResult(id, 3s);
    }
};

TEST_F(QRLFileTransferNonRegularSourcesTest, UploadSourcesMustBeRegularFiles) {
    RawHttpServer server([](const RawHttpServer::Request&) {
        return RawHttpServer::Response{200, {}, "ok"};
    });
    const std::string sources[] = {fifo(), "file://" + fifo(),
                                   "qrlfile://localhost/persistent/pipe", "/dev/zero",
                                   documents("folder")};
    for (const auto& source : sources) {
        const QRLValue arguments =
            QRLValue::array({source, server.url("/up"), nullptr, nullptr, nullptr, nullptr, false,
                             true, nullptr, "upload-1", nullptr});
        const auto result = promptAnswer("upload", source, arguments);
        ASSERT_TRUE(result) << source;
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::ERROR)) << source;
        EXPECT_EQ(*result->message,
                  QRLValue({{"code", 1}, {"source", source}, {"target", server.url("/up")}}))
            << source;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QRLFileTransferNonRegularSourcesTest,
       DownloadSourcesMustBeRegularFilesAndLeaveLaterOnesWorking) {
    // What a missing file answers is what every source that is not a regular file answers.
    const auto missing =
        promptAnswer("download", "missing",
                     QRLValue::array({"file://" + documents("missing"), documents("out-missing"),
                                      false, "missing", nullptr}));
    ASSERT_TRUE(missing);
    ASSERT_EQ(missing->status, static_cast<int>(QRLResultStatus::ERROR));
    const auto code = (*missing->message)["code"];

    const std::string sources[] = {"file://" + fifo(), "file:///dev/zero",
                                   "file://" + documents("folder")};
    int n = 0;
    for (const auto& source : sources) {
        const std::string target = documents("out" + std::to_string(n++));
        const auto result = promptAnswer("download", source,
                                         QRLValue::array({source, target, false, source, nullptr}));
        ASSERT_TRUE(result) << source;
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::ERROR)) << source;
        EXPECT_EQ((*result->message)["code"], code) << source;
        EXPECT_FALSE(std::filesystem::exists(target)) << source;
    }

    // The loading thread is free: a regular file still downloads.
    writeFile(documents("plain.txt"), "plain");
    const auto plain =
        promptAnswer("download", "plain",
                     QRLValue::array({"file://" + documents("plain.txt"), documents("copy.txt"),
                                      false, "plain", nullptr}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, static_cast<int>(QRLResultStatus::OK));
    EXPECT_EQ(readFile(documents("copy.txt")), "plain");
    EXPECT_TRUE(tableEmpties());
}

}  // namespace
