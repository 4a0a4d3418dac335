// Downloads against servers on 127.0.0.1: target files, progress, the length probe, error
// answers, failures, abort and reset, server trust and the sandbox.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "FileTransferTestFixture.h"
#include "Platform/Net/LocalHttpServer.h"

using namespace transfer_testing;
using namespace std::chrono_literals;
using net_testing::LocalHttpServer;

namespace {

// [source, target, trustAllHosts, id, headers]
QRLValue downloadArguments(const std::string& source, const std::string& target,
                           bool trustAllHosts = false, const std::string& id = "download-1",
                           QRLValue headers = nullptr) {
    // The id defaults to one shared value, which works because the tests that rely on it wait for
    // each final result before starting the next download. Tests that abort a transfer or run two
    // at once pass their own id.
    return QRLValue::array({source, target, trustAllHosts, id, std::move(headers)});
}

std::string body(std::size_t size) {
    std::string text(size, '\0');
    // The pattern repeats after 251 bytes (index 0 gives 0, 1 gives 31, 8 gives 248, 9 gives 28),
    // so a block of a power-of-two size that is lost, doubled or swapped shifts it and the
    // comparison fails. It also holds zero bytes and values above 127, which text handling would
    // damage.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 31 % 251);
    return text;
}

// Serves `content` in chunks without a length; HEAD answers the length after `headDelay`.
void addChunkedRoute(httplib::Server& server, const std::string& path, const std::string& content,
                     std::atomic<bool>* headAnswered = nullptr) {
    // The library sends HEAD requests to the Get handler too, so one route plays both the download
    // and the probe. The content is captured by value because the handler runs long after this
    // function has returned.
    server.Get(path, [content, headAnswered](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD") {
            // A fixed body makes the library state its Content-Length; for HEAD it sends the
            // headers alone.
            res.set_content(content, "application/octet-stream");
            if (headAnswered) *headAnswered = true;
            return;
        }
        // A chunked response carries no Content-Length, so the client cannot learn the total from
        // the download itself.
        res.set_chunked_content_provider(
            "application/octet-stream",
            [content, headAnswered](size_t offset, httplib::DataSink& sink) {
                // The provider is called again with the offset reached so far: for 200000 bytes,
                // first at 0 to send 100000, then at 100000 to send the rest.
                if (offset == 0) {
                    sink.write(content.data(), content.size() / 2);
                    return true;
                }
                // The rest only once the probe had its answer (or after a while).
                for (int i = 0; i < 500 && headAnswered && !*headAnswered; ++i)
                    std::this_thread::sleep_for(2ms);
                // The flag is set while the HEAD answer is still being built, so this pause lets
                // it reach the client before the last bytes do. Without it the download could end
                // before a progress result was possible.
                std::this_thread::sleep_for(50ms);
                sink.write(content.data() + offset, content.size() - offset);
                // Ends the chunked body; until this is called the library keeps asking the
                // provider for more.
                sink.done();
                return true;
            });
    });
}

class QRLFileTransferDownloadTest : public FileTransferTest {};

}  // namespace

// Covers one success and three refusals by status. The error code depends on the status: 404 gives
// 1, 304 gives 5 and 500 gives 3, and the server's answer travels in the error record instead of
// the target file.
TEST_F(QRLFileTransferDownloadTest, AnswersByStatusWithTheEntryOrTheErrorRecord) {
    LocalHttpServer http;
    const std::string content = body(300000);
    http.server().Get("/ok", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(content, "application/octet-stream");
    });
    // The handler takes the status by value, since the loop variable is gone by the time a request
    // comes in.
    for (const int status : {404, 304, 500}) {
        http.server().Get("/status/" + std::to_string(status), [status](const httplib::Request&,
                                                                        httplib::Response& res) {
            res.status = status;
            // A 304 response has no body by the HTTP rules, which is why its expected body below
            // is the empty string.
            if (status != 304)
                res.set_content("answer " + std::to_string(status), "application/octet-stream");
        });
    }
    // Routes are registered before the start, so the handler list does not change while the server
    // thread reads it.
    http.start();

    // Into directories that do not exist yet.
    const std::string target = documents("deep/er/file.bin");
    run("download", "ok", downloadArguments(http.url("/ok"), target));
    const auto ok = finalResult("ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, static_cast<int>(QRLResultStatus::OK));
    EXPECT_EQ((*ok->message)["isFile"], true);
    EXPECT_EQ((*ok->message)["name"], "file.bin");
    // The path is given from the root of the persistent file system, not as the absolute path that
    // was passed in.
    EXPECT_EQ((*ok->message)["fullPath"], "/deep/er/file.bin");
    EXPECT_EQ((*ok->message)["filesystemName"], "persistent");
    // Comparing inside EXPECT_TRUE keeps a failure from printing 300000 bytes of binary data
    // twice.
    EXPECT_TRUE(readFile(target) == content);
    const auto progress = resultsFor("ok");
    // The final result comes last and the last progress result just before it. With fewer than two
    // results the unsigned index size - 2 would wrap around.
    ASSERT_GE(progress.size(), 2u);
    const QRLValue& last = *progress[progress.size() - 2].message;
    EXPECT_EQ(last, QRLValue({{"lengthComputable", true},
                              {"loaded", static_cast<std::int64_t>(content.size())},
                              {"total", static_cast<std::int64_t>(content.size())}}));

    struct Case {
        int status;
        int code;
        std::optional<std::string> body;
    };
    const Case cases[] = {{404, 1, "answer 404"}, {304, 5, ""}, {500, 3, "answer 500"}};
    for (const auto& c : cases) {
        const std::string callback = "status" + std::to_string(c.status);
        // Each status gets a target of its own, so a file left by one case cannot affect the check
        // of another.
        const std::string statusTarget = documents("status/" + std::to_string(c.status) + ".bin");
        run("download", callback,
            downloadArguments(http.url("/status/" + std::to_string(c.status)), statusTarget));
        const auto result = finalResult(callback);
        ASSERT_TRUE(result) << c.status;
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::ERROR));
        const QRLValue& message = *result->message;
        EXPECT_EQ(message["code"], c.code) << c.status;
        EXPECT_EQ(message["http_status"], c.status);
        EXPECT_EQ(message["body"], *c.body);
        EXPECT_EQ(message["source"], http.url("/status/" + std::to_string(c.status)));
        // The target was passed as a plain path but is reported as a qrlfile URL.
        EXPECT_EQ(message["target"],
                  "qrlfile://localhost/persistent/status/" + std::to_string(c.status) + ".bin");
        // The 404 and 500 answers do have bodies, so this shows that those bytes were not saved as
        // if they were the file.
        EXPECT_FALSE(std::filesystem::exists(statusTarget)) << c.status;
    }
    // Transfers that ended well and those that ended in an error must both have left the table.
    EXPECT_TRUE(tableEmpties());
}

// The same file can be named by a path, a file URL or a qrlfile URL. A doubled slash in a path
// counts as one.
TEST_F(QRLFileTransferDownloadTest, TargetPathsAndURLsNameTheFileWritten) {
    LocalHttpServer http;
    http.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    http.start();
    struct Case {
        std::string target;
        std::string written;
    };
    const Case cases[] = {
        {documents("a//b.txt"), documents("a/b.txt")},
        {"file://" + documents("c.txt"), documents("c.txt")},
        {"qrlfile://localhost/persistent/d/e.txt", documents("d/e.txt")},
    };
    for (const auto& c : cases) {
        // The target doubles as the callback id; the three differ, so their results stay apart.
        run("download", c.target, downloadArguments(http.url("/x"), c.target));
        const auto result = finalResult(c.target);
        ASSERT_TRUE(result) << c.target;
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK)) << c.target;
        EXPECT_EQ(readFile(c.written), "x") << c.target;
    }
}

// A file URL as source goes through the same result sequence as an HTTP download: progress first,
// then the entry. No server is involved, so the total has to come from the file's own size, 11
// bytes for this text.
TEST_F(QRLFileTransferDownloadTest, ALocalFileSourceIsCopiedWithItsSizeAsTotal) {
    writeFile(documents("source.txt"), "local bytes");
    // The folder copy does not exist yet and has to be created for a local source as well.
    run("download", "local",
        downloadArguments("file://" + documents("source.txt"), documents("copy/of.txt")));
    const auto result = finalResult("local");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
    EXPECT_EQ(readFile(documents("copy/of.txt")), "local bytes");
    const auto all = resultsFor("local");
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(*all[all.size() - 2].message,
              QRLValue({{"lengthComputable", true}, {"loaded", 11}, {"total", 11}}));
}

TEST_F(QRLFileTransferDownloadTest, WithoutContentLengthProgressWaitsForTheLengthProbe) {
    // The second round repeats the test over HTTPS with a self-signed certificate. There the HEAD
    // request fails unless it takes over the trust setting of the download it belongs to.
    for (const auto kind : {LocalHttpServer::Kind::http, LocalHttpServer::Kind::https}) {
        SCOPED_TRACE(kind == LocalHttpServer::Kind::https ? "https, trusted" : "http");
        LocalHttpServer server(kind);
        const std::string content = body(200000);
        std::atomic<bool> headAnswered{false};
        addChunkedRoute(server.server(), "/chunked", content, &headAnswered);
        server.start();

        const std::string callback = kind == LocalHttpServer::Kind::https ? "https" : "http";
        const bool trust = kind == LocalHttpServer::Kind::https;  // the probe must trust it too
        run("download", callback,
            downloadArguments(server.url("/chunked"), documents(callback + ".bin"), trust));
        const auto result = finalResult(callback);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
        // The server sends the rest after about a second even without a probe, so this check is
        // what proves that a HEAD request was made.
        EXPECT_TRUE(headAnswered);
        const auto all = resultsFor(callback);
        ASSERT_GE(all.size(), 2u);  // at least one progress result, after the probe
        // Leaves out the final result, which has no progress fields. Writing i + 1 < size instead
        // of i < size - 1 avoids unsigned wraparound on an empty list.
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            // No progress with an unknown total may be reported, not even for the first half,
            // which arrives before the server lets the rest go.
            EXPECT_EQ((*all[i].message)["lengthComputable"], true);
            EXPECT_EQ((*all[i].message)["total"], static_cast<std::int64_t>(content.size()));
        }
        EXPECT_TRUE(readFile(documents(callback + ".bin")) == content);
    }
}

// The response starts well and then breaks off, so the target is already being written when the
// failure comes. The partial file must go, and the record must still show the status that was
// received.
TEST_F(QRLFileTransferDownloadTest, ConnectionDroppedMidBodyDeletesThePartialFile) {
    LocalHttpServer http;
    http.server().Get("/drop", [](const httplib::Request&, httplib::Response& res) {
        // This form of provider announces its length up front, here 1048576 bytes, so the client
        // can tell that 100000 bytes are not the whole body.
        res.set_content_provider(
            1 << 20, "application/octet-stream",
            [](size_t offset, size_t, httplib::DataSink& sink) {
                // Returning false makes the library give up the response and close the connection.
                if (offset > 0) return false;  // gone after the first 100 kB of a promised megabyte
                const std::string part(100000, 'p');
                sink.write(part.data(), part.size());
                return true;
            });
    });
    http.start();
    const std::string target = documents("partial.bin");
    run("download", "drop", downloadArguments(http.url("/drop"), target));
    const auto result = finalResult("drop");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::ERROR));
    EXPECT_EQ((*result->message)["code"], 3);
    // The headers had arrived before the break, so the status is 200 although the transfer failed.
    // A connection that is never made reports 0 instead.
    EXPECT_EQ((*result->message)["http_status"], 200);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(tableEmpties());
}

// Abort ends one transfer with an error record, while a reset ends all of them silently. Both
// delete the partial files.
TEST_F(QRLFileTransferDownloadTest, AbortAndResetStopRunningTransfersAndDeleteTheirFiles) {
    LocalHttpServer http;
    http.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // The body is 104857600 bytes in pieces of 16384 with 5 ms before each, so 6400 pieces
        // take at least 32 seconds. The transfers are therefore still running when they are
        // stopped.
        res.set_content_provider(100 << 20, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     const std::string part(16384, 's');
                                     std::this_thread::sleep_for(5ms);
                                     // The write fails once the client has gone, and passing that
                                     // on ends the handler instead of letting it run through the
                                     // whole body.
                                     return sink.write(part.data(), part.size());
                                 });
    });
    http.start();

    run("download", "aborted",
        downloadArguments(http.url("/slow"), documents("aborted.bin"), false, "A"));
    ASSERT_TRUE(delegate->waitForResults(1));  // a progress result: the file exists
    EXPECT_TRUE(std::filesystem::exists(documents("aborted.bin")));
    // Abort takes the transfer id, "A", not the callback id "aborted" under which the results
    // arrive.
    run("abort", "abort-call", QRLValue::array({"A"}));
    // The short wait shows that the answer comes from the abort itself, since the download would
    // need many seconds to end by itself.
    const auto result = finalResult("aborted", 100ms);
    ASSERT_TRUE(result);
    // The whole record is compared, so an aborted transfer must not carry http_status or body,
    // although a response had already begun.
    EXPECT_EQ(*result->message,
              QRLValue({{"code", 4},
                        {"source", http.url("/slow")},
                        {"target", "qrlfile://localhost/persistent/aborted.bin"}}));
    EXPECT_FALSE(std::filesystem::exists(documents("aborted.bin")));
    EXPECT_TRUE(resultsFor("abort-call").empty());
    run("abort", "abort-again", QRLValue::array({"A"}));  // no longer running: nothing at all
    // Counted after the second abort and compared at the end of the test, which leaves time for a
    // late result to show up.
    const std::size_t afterAbort = resultsFor("aborted").size();

    run("download", "reset1",
        downloadArguments(http.url("/slow"), documents("r1.bin"), false, "R1"));
    run("download", "reset2",
        downloadArguments(http.url("/slow"), documents("r2.bin"), false, "R2"));
    // Waits up to two seconds until both downloads have reported progress. Only then do both files
    // exist, so that their absence after the reset means they were deleted.
    for (int i = 0; i < 1000 && (resultsFor("reset1").empty() || resultsFor("reset2").empty()); ++i)
        std::this_thread::sleep_for(2ms);
    transfer->onReset();
    // The table must be empty as soon as onReset returns, so this check does not wait.
    EXPECT_TRUE(transfer->activeTransfers().empty());
    // Results that came in before the reset are allowed. The counts are taken after it, and the
    // pause below gives stray ones time to arrive.
    const std::size_t reset1 = resultsFor("reset1").size();
    const std::size_t reset2 = resultsFor("reset2").size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(resultsFor("reset1").size(), reset1);  // nothing after the reset, not even an error
    EXPECT_EQ(resultsFor("reset2").size(), reset2);
    EXPECT_FALSE(finalResult("reset1", 1ms));
    EXPECT_FALSE(std::filesystem::exists(documents("r1.bin")));
    EXPECT_FALSE(std::filesystem::exists(documents("r2.bin")));
    EXPECT_EQ(resultsFor("aborted").size(), afterAbort);
    EXPECT_TRUE(resultsFor("abort-again").empty());
}

// The target is created or replaced only once a response arrives. An abort while waiting and a
// refused connection both end earlier, so neither the opening nor the deletion of partial files
// may touch what is already there.
TEST_F(QRLFileTransferDownloadTest, AFileTheUserHadSurvivesAnEndBeforeTheResponse) {
    LocalHttpServer http;
    std::atomic<bool> release{false};
    http.server().Get("/late", [&](const httplib::Request&, httplib::Response& res) {
        while (!release) std::this_thread::sleep_for(2ms);
        res.set_content("late", "text/plain");
    });
    http.start();
    const std::string kept = documents("mine.txt");
    writeFile(kept, "the user's own");

    run("download", "late", downloadArguments(http.url("/late"), kept, false, "L"));
    // Gives the request time to reach the server, so the abort hits a transfer that is waiting for
    // its response.
    std::this_thread::sleep_for(100ms);
    run("abort", "x", QRLValue::array({"L"}));
    ASSERT_TRUE(finalResult("late", 100ms));
    // Lets the handler leave its loop; otherwise its server thread would never finish.
    release = true;

    const std::string refused =
        "http://127.0.0.1:" + std::to_string(net_testing::unusedPort()) + "/";
    run("download", "refused", downloadArguments(refused, kept, false, "F"));
    const auto failed = finalResult("refused");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed->message)["code"], 3);
    // Zero stands for no response at all.
    EXPECT_EQ((*failed->message)["http_status"], 0);
    // Checked once after both endings, so it covers the abort as well as the refused connection.
    EXPECT_EQ(readFile(kept), "the user's own");
}

// Without the flag the certificate is rejected during the handshake, so the failure counts as a
// connection error (code 3) and no target file appears.
TEST_F(QRLFileTransferDownloadTest, SelfSignedServerNeedsTrustAllHosts) {
    LocalHttpServer https(LocalHttpServer::Kind::https);
    https.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("s", "text/plain");
    });
    https.start();
    for (const bool trust : {false, true}) {
        const std::string callback = trust ? "trusted" : "untrusted";
        // One word serves as callback, file name and transfer id, so the two rounds share nothing.
        run("download", callback,
            downloadArguments(https.url("/x"), documents(callback), trust, callback));
        const auto result = finalResult(callback);
        ASSERT_TRUE(result);
        if (trust) {
            EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
            EXPECT_EQ(readFile(documents(callback)), "s");
        } else {
            EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::ERROR));
            EXPECT_EQ((*result->message)["code"], 3);
            EXPECT_FALSE(std::filesystem::exists(documents(callback)));
        }
    }
}

// trustAllHosts covers every HTTPS server the download reaches, also one a redirect leads to.
TEST_F(QRLFileTransferDownloadTest, TrustAllHostsHoldsForAnHTTPSServerReachedByARedirect) {
    // Declared before the redirecting server, whose handler refers to it, so it is destroyed after
    // that server.
    LocalHttpServer https(LocalHttpServer::Kind::https);
    https.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("s", "text/plain");
    });
    https.start();
    LocalHttpServer http;
    http.server().Get("/go", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(https.url("/x"));
    });
    http.start();
    // The trusted round goes first, so the second also shows that trust given to one download does
    // not carry over to the next.
    for (const bool trust : {true, false}) {
        const std::string callback = trust ? "trusted" : "untrusted";
        run("download", callback,
            downloadArguments(http.url("/go"), documents(callback), trust, callback));
        const auto result = finalResult(callback);
        ASSERT_TRUE(result) << callback;
        if (trust) {
            EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
            EXPECT_EQ(readFile(documents(callback)), "s");
        } else {
            EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::ERROR));
            EXPECT_EQ((*result->message)["code"], 3);
            EXPECT_FALSE(std::filesystem::exists(documents(callback)));
        }
    }
}

// A refused target is answered with the status IO_ERROR, unlike the other download failures here,
// which use ERROR.
TEST_F(QRLFileTransferDownloadTest, TargetOutsideTheSandboxIsRefused) {
    LocalHttpServer http;
    http.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    http.start();
    Platform::Testing::TemporaryDirectory outside;
    // One target lies in an unrelated directory; the other starts inside the documents folder and
    // climbs out with two parent steps, which lead to the directory above the sandbox root.
    const std::string targets[] = {outside.path() + "/new/file.txt",
                                   "file://" + documents("../../escape.txt")};
    for (const auto& target : targets) {
        run("download", target, downloadArguments(http.url("/x"), target));
        const auto result = finalResult(target);
        ASSERT_TRUE(result) << target;
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::IO_ERROR)) << target;
        EXPECT_EQ((*result->message)["code"], 1);
        EXPECT_EQ((*result->message)["body"], "Could not create target file");
    }
    // Missing parent folders are normally created for a target, so the check has to come before
    // that step: not even the folder may appear.
    EXPECT_FALSE(std::filesystem::exists(outside.path() + "/new"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(sandbox.root()).parent_path() /
                                         "escape.txt"));
}
