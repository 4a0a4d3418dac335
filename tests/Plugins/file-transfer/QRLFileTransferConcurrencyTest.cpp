// Fifty transfers at once — uploads and downloads, some finishing, some failing, some aborted —
// end with one answer each and leave nothing behind: no table entry, record, connection, open
// file or partial file. Run under ThreadSanitizer too (-DQRL_SANITIZE=thread).
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>

#include "FileTransferTestFixture.h"
#include "Platform/Net/LocalHttpServer.h"
#include "Platform/Net/URLConnection.h"

using namespace transfer_testing;
using namespace std::chrono_literals;
using net_testing::LocalHttpServer;

namespace {

// Lists this process's open descriptors whose target path begins with root. On Linux each entry
// under /proc/self/fd is a link to the open file. A descriptor closed between listing and reading
// gives an error and is skipped; a deleted file that is still open keeps its path at the front and
// is still found.
std::vector<std::string> openFilesUnder(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().starts_with(root)) found.push_back(target.string());
    }
    return found;
}

class QRLFileTransferConcurrencyTest : public FileTransferTest {};

}  // namespace

TEST_F(QRLFileTransferConcurrencyTest, FiftyTransfersAtOnceLeaveNothingBehind) {
    LocalHttpServer http;
    const std::string content(512 * 1024, 'c');
    // Atomic because the server may run its handlers on several threads at once.
    std::atomic<int> uploadsReceived{0};
    http.server().Post("/sink", [&](const httplib::Request& req, httplib::Response& res) {
        ++uploadsReceived;
        res.set_content(std::to_string(req.body.size() + req.files.size()), "text/plain");
    });
    http.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(content, "application/octet-stream");
    });
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("missing", "text/plain");
    });
    http.server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1 MiB but sends 65536 bytes: the first call writes them at offset 0, and the
        // next one returns false, which ends the response early. The client sees a body shorter
        // than promised.
        res.set_content_provider(1 << 20, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     const std::string part(65536, 'd');
                                     return sink.write(part.data(), part.size());
                                 });
    });
    http.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // 64 MiB in pieces of 8192 bytes is 8192 pieces, and with 10 ms before each the response
        // lasts at least 81 seconds. It cannot finish within the test's 60-second wait, so only
        // the abort ends it.
        res.set_content_provider(64 << 20, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     const std::string part(8192, 's');
                                     std::this_thread::sleep_for(10ms);
                                     return sink.write(part.data(), part.size());
                                 });
    });
    http.start();
    // Nobody listens on this port, so connecting to it fails.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(net_testing::unusedPort()) + "/sink";
    writeFile(documents("source.bin"), std::string(300000, 'u'));

    // The kind is a word for uploads and the URL path for downloads; the checks below choose the
    // expected answer by it.
    struct Started {
        std::string callback;
        std::string kind;
    };
    std::vector<Started> started;
    std::vector<std::weak_ptr<QRLFileTransferDelegate>> records;
    std::vector<std::weak_ptr<Platform::URLConnection>> connections;
    // Keeps weak pointers only, so the test itself holds no record or connection alive. The copied
    // table does hold them, but just until this call returns. A transfer that has already ended is
    // not in the table and is passed over.
    auto track = [&](const std::string& id) {
        const auto table = transfer->activeTransfers();
        if (const auto it = table.find(id); it != table.end()) {
            records.push_back(it->second);
            connections.push_back(it->second->connection);
        }
    };
    for (int i = 0; i < 50; ++i) {
        const std::string id = "t" + std::to_string(i);
        // 50 is 7 × 7 + 1, so kind 0 occurs eight times and each other kind seven times: 15
        // uploads, 7 refused and 28 downloads.
        const int kind = i % 7;
        if (kind == 0 || kind == 1) {  // uploads: streamed raw, or multipart in one piece
            const bool raw = kind == 0;
            run("upload", id,
                QRLValue::array(
                    {documents("source.bin"), http.url("/sink"), nullptr, nullptr, nullptr, nullptr,
                     false, raw,
                     raw ? QRLValue({{"Content-Type", "application/octet-stream"}}) : QRLValue(),
                     id, nullptr}));
            started.push_back({id, "upload"});
        } else if (kind == 2) {
            run("upload", id,
                QRLValue::array({"data:;base64,YWJj", refused, nullptr, nullptr, nullptr, nullptr,
                                 false, true, nullptr, id, nullptr}));
            started.push_back({id, "refused"});
        } else {
            const char* path = kind == 3   ? "/file"
                               : kind == 4 ? "/missing"
                               : kind == 5 ? "/drop"
                                           : "/slow";
            run("download", id,
                QRLValue::array(
                    {http.url(path), documents("out/" + id + ".bin"), false, id, nullptr}));
            started.push_back({id, path});
        }
        track(id);
    }
    // Abort the slow ones once they run.
    std::this_thread::sleep_for(300ms);
    for (const auto& s : started) {
        // The abort has a callback id of its own, so any answer to it is not counted as one of the
        // transfer's.
        if (s.kind == "/slow") run("abort", "abort-" + s.callback, QRLValue::array({s.callback}));
    }

    for (const auto& s : started) {
        const auto result = finalResult(s.callback, 60s);
        ASSERT_TRUE(result) << s.callback << " " << s.kind;
        const QRLValue& message = *result->message;
        if (s.kind == "upload") {
            EXPECT_EQ(result->status, 1) << s.callback << " " << message.dump();
        } else if (s.kind == "/file") {
            EXPECT_EQ(result->status, 1) << s.callback;
            EXPECT_EQ(std::filesystem::file_size(documents("out/" + s.callback + ".bin")),
                      content.size());
        } else {
            EXPECT_EQ(result->status, 9) << s.callback;
            // Code 1 is expected for the 404, 4 for the aborted ones, and 3 both for the refused
            // connection and for the one dropped halfway.
            const int code = s.kind == "/missing" ? 1 : s.kind == "/slow" ? 4 : 3;
            EXPECT_EQ(message["code"], code) << s.callback << " " << s.kind;
        }
    }
    // Leaves time for a wrong second answer to arrive before the final answers are counted.
    std::this_thread::sleep_for(200ms);
    for (const auto& s : started) {
        int finals = 0;
        for (const auto& r : resultsFor(s.callback)) finals += r.keepCallback ? 0 : 1;
        EXPECT_EQ(finals, 1) << s.callback;
    }
    EXPECT_TRUE(tableEmpties());

    // Every record and connection is released once its events are over.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto allGone = [&] {
        for (const auto& r : records)
            if (!r.expired()) return false;
        for (const auto& c : connections)
            if (!c.expired()) return false;
        return true;
    };
    while (!allGone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Without the 7 refused ones 43 transfers remain. The bound also guards the next check, which
    // would pass trivially if nothing had been tracked.
    EXPECT_GE(records.size(),
              40u);  // the few refused ones may have ended before they were looked at
    EXPECT_TRUE(allGone());
    EXPECT_TRUE(openFilesUnder(sandbox.root()).empty());

    // Only the finished downloads have files.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(documents("out"))) {
        ++files;
        EXPECT_EQ(std::filesystem::file_size(entry.path()), content.size()) << entry.path();
    }
    // Seven is the number of "/file" downloads. The missing, dropped and aborted ones must not
    // leave even a partial file, which the size check in the loop would also catch.
    EXPECT_EQ(files, 7u);
}
