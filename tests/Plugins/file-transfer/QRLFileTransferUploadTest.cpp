// Uploads against servers on 127.0.0.1: the request byte for byte, the answers, the errors.
#include <gtest/gtest.h>

#include "FileTransferTestFixture.h"
#include "Platform/Net/LocalHttpServer.h"
#include "Platform/Net/RawHttpServer.h"
#include "Platform/Testing/LogCapture.h"

using namespace transfer_testing;
using net_testing::LocalHttpServer;
using net_testing::RawHttpServer;

namespace {

// The same text appears in the Content-Type header and in the body, where each delimiter puts two
// hyphens before it and the closing one adds two more at the end.
const std::string kBoundary = "+++++org.ostrand.quorvel.formBoundary";

// [source, server, fileKey, fileName, mimeType, params, trustAllHosts, chunkedMode, headers, id,
// method]
QRLValue uploadArguments(const std::string& source, const std::string& server,
                         QRLValue params = nullptr, bool chunked = true, QRLValue headers = nullptr,
                         QRLValue method = nullptr) {
    // The three nulls leave file key, file name and MIME type to their defaults, which show up in
    // the multipart test as "file", "image.jpg" and "image/jpeg". The fixed id can be reused
    // because the uploads run one after the other.
    return QRLValue::array({source, server, nullptr, nullptr, nullptr, std::move(params), false,
                            chunked, std::move(headers), "upload-1", std::move(method)});
}

RawHttpServer::Response answer(int status, std::string body,
                               std::vector<std::pair<std::string, std::string>> fields = {}) {
    return RawHttpServer::Response{status, std::move(fields), std::move(body)};
}

class QRLFileTransferUploadTest : public FileTransferTest {};

}  // namespace

// Both settings of chunkedMode must produce the same request, with a length known in advance. The
// body is compared as a whole because a single missing line break would make it unreadable to a
// multipart parser.
TEST_F(QRLFileTransferUploadTest, MultipartBodyIsSentByteForByteStreamedOrInOnePiece) {
    // Form fields come before the file part. The inner Content-Length of 3 counts the decoded
    // bytes "abc", not the four Base64 characters of the source.
    const std::string expectedBody =
        "--" + kBoundary + "\r\n" + "Content-Disposition: form-data; name=\"a\"\r\n\r\n" + "1\r\n" +
        "--" + kBoundary + "\r\n" +
        "Content-Disposition: form-data; name=\"file\"; filename=\"image.jpg\"\r\n" +
        "Content-Type: image/jpeg\r\n" + "Content-Length: 3\r\n\r\n" + "abc\r\n" + "--" +
        kBoundary + "--\r\n";
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "streamed" : "one piece");
        // Each round has its own server, so its request list holds that round's request alone.
        RawHttpServer server([](const RawHttpServer::Request&) {
            return answer(200, "done", {{"X-Answer", "yes"}});
        });
        const std::string callback = chunked ? "up-streamed" : "up-piece";
        // A number becomes its text; null and a dictionary are left out.
        QRLValue params = {{"a", 1}, {"nothing", nullptr}, {"nested", {{"x", 1}}}};
        // The source calls itself text/plain, yet the part is sent as image/jpeg: the type comes
        // from the mimeType argument or its default, not from the data URL.
        run("upload", callback,
            uploadArguments("data:text/plain;base64,YWJj", server.url("/up"), params, chunked));

        const auto result = finalResult(callback);
        ASSERT_TRUE(result);
        ASSERT_EQ(server.requests().size(), 1u);
        const auto request = server.requests().front();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/up");
        // Despite its name, chunkedMode does not lead to chunked transfer encoding on the wire.
        EXPECT_FALSE(request.chunked);
        EXPECT_EQ(request.body, expectedBody);
        // Comparing the list of values also proves that the header was sent only once.
        EXPECT_EQ(request.values("Content-Length"),
                  std::vector<std::string>{std::to_string(expectedBody.size())});
        EXPECT_TRUE(request.values("Transfer-Encoding").empty());
        // With an Expect header the client could hold back the body until the server sent an
        // interim answer.
        EXPECT_TRUE(request.values("Expect").empty());
        EXPECT_EQ(request.value("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
        EXPECT_EQ(request.value("X-Requested-With"), "XMLHttpRequest");
        // Without a User-Agent among the caller's headers, the one supplied by the delegate is
        // sent.
        EXPECT_EQ(request.value("User-Agent"), delegate->userAgentText);

        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
        const QRLValue& message = *result->message;
        EXPECT_EQ(message["response"], "done");
        EXPECT_EQ(message["headers"]["X-Answer"], "yes");
        EXPECT_EQ(message["responseCode"], 200);
        // The bytes last reported sent, plus the response body.
        EXPECT_EQ(message["bytesSent"], static_cast<std::int64_t>(expectedBody.size() + 4));

        const auto all = resultsFor(callback);
        // At least one progress result and the final one are needed before the size - 2 index
        // below is valid.
        ASSERT_GE(all.size(), 2u);
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            // Progress results must keep the callback open, or the final answer could no longer be
            // delivered through it.
            EXPECT_TRUE(all[i].keepCallback);
            EXPECT_EQ((*all[i].message)["lengthComputable"], true);
        }
        const QRLValue& lastProgress = *all[all.size() - 2].message;
        // Progress counts the entire multipart body with its delimiters and form fields, not just
        // the three bytes of the file.
        EXPECT_EQ(lastProgress["loaded"], static_cast<std::int64_t>(expectedBody.size()));
        EXPECT_EQ(lastProgress["total"], static_cast<std::int64_t>(expectedBody.size()));
        EXPECT_TRUE(tableEmpties());
    }
}

// A Content-Type among the caller's headers switches off the multipart form: the file becomes the
// entire body, and ordinary parameters such as p are dropped. The parameter __cookie still has an
// effect, as the Cookie header.
TEST_F(QRLFileTransferUploadTest, RawBodyWithHeaderRulesAndCookieParameter) {
    RawHttpServer server([](const RawHttpServer::Request&) { return answer(201, "created"); });
    // Puts a cookie in the store that would match this server, so the check on the Cookie header
    // can show that the parameter replaces it.
    cookies->setCookie(server.url("/"), "stored=1; Path=/");
    // Covers the conversion of header values: null becomes the text "null", although a null form
    // field is left out, and a list is joined with a comma and a space after its dictionary is
    // skipped, giving "x, 2".
    QRLValue headers = {{"Content-Type", "application/octet-stream"},
                        {"X-Null", nullptr},
                        {"X-List", QRLValue::array({"x", 2, {{"skip", true}}})},
                        {"User-Agent", "mine"}};
    QRLValue params = {{"__cookie", "a=b"}, {"p", "q"}};
    run("upload", "raw",
        uploadArguments("data:;base64,YWJj", server.url("/put"), params, true, headers, "PUT"));

    const auto result = finalResult("raw");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
    EXPECT_EQ((*result->message)["responseCode"], 201);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, "abc");  // the file alone: no form fields
    EXPECT_EQ(request.value("Content-Length"), "3");
    EXPECT_EQ(request.value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.values("Cookie"), std::vector<std::string>{"a=b"});  // none of the store's
    EXPECT_EQ(request.value("X-Null"), "null");
    EXPECT_EQ(request.value("X-List"), "x, 2");
    // A single value means that the caller's header replaced the default one instead of being
    // added to it.
    EXPECT_EQ(request.values("User-Agent"), std::vector<std::string>{"mine"});
}

TEST_F(QRLFileTransferUploadTest, AnEmptyFileIsSentAsAnEmptyPart) {
    RawHttpServer server([](const RawHttpServer::Request&) { return answer(200, ""); });
    // Nothing follows the comma, which is a valid source of zero bytes. Without the comma the same
    // text is answered with an error, as the last test shows.
    run("upload", "empty", uploadArguments("data:text/plain;base64,", server.url("/up")));
    const auto result = finalResult("empty");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK));
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string body = server.requests().front().body;
    // The first two line breaks end the part's headers, the next one ends the empty content, and
    // the closing delimiter follows directly.
    EXPECT_NE(body.find("Content-Length: 0\r\n\r\n\r\n--" + kBoundary + "--\r\n"),
              std::string::npos);
}

// A qrlfile URL, a plain path and a file URL for the same file must all send the same bytes.
TEST_F(QRLFileTransferUploadTest, UploadsFromQrlfileAndLocalSources) {
    writeFile(documents("up.txt"), "from the file system");
    RawHttpServer server([](const RawHttpServer::Request&) { return answer(200, "ok"); });
    const std::string sources[] = {"qrlfile://localhost/persistent/up.txt", documents("up.txt"),
                                   "file://" + documents("up.txt")};
    for (const auto& source : sources) {
        // Setting a Content-Type makes the upload raw, so the request body can be compared with
        // the file directly.
        run("upload", source,
            uploadArguments(source, server.url("/up"), nullptr, true,
                            {{"Content-Type", "text/plain"}}));
        const auto result = finalResult(source);
        ASSERT_TRUE(result) << source;
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::OK)) << source;
    }
    // One request for each source, so the loop below cannot pass on an empty list.
    ASSERT_EQ(server.requests().size(), 3u);
    for (const auto& request : server.requests()) EXPECT_EQ(request.body, "from the file system");
}

// Statuses 200 and 201 give a result, 404 and 500 an error record. Both errors have code 3 here,
// whereas a download answered with 404 reports code 1.
TEST_F(QRLFileTransferUploadTest, ServerAnswersBecomeResultsOrErrorRecords) {
    LocalHttpServer http;
    http.server().Post("/created", [](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content("made", "application/octet-stream");
    });
    http.server().Post("/moved", [](const httplib::Request&, httplib::Response& res) {
        // After this redirect the client continues with GET, so the landing route is registered
        // for GET alone.
        res.set_redirect("/landing");
    });
    http.server().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("landed", "application/octet-stream");
    });
    http.server().Post("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("nope", "application/octet-stream");
    });
    http.server().Post("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("oops", "application/octet-stream");
    });
    http.server().Post("/latin1", [](const httplib::Request&, httplib::Response& res) {
        // These bytes are not valid UTF-8. The text is then read as Latin-1, where each E9 becomes
        // the two bytes C3 A9 in the result.
        res.set_content("\xE9t\xE9", "application/octet-stream");
    });
    http.start();

    // The status is given as a number: 1 for the cases that succeed and 9 for the errors. An
    // errorCode of 0 marks a success and selects which fields are compared.
    struct Case {
        const char* path;
        int status;
        int responseCode;
        const char* text;
        int errorCode;
    };
    const Case cases[] = {
        {"/created", 1, 201, "made", 0},
        {"/moved", 1, 200, "landed", 0},  // followed before anything sees a response
        {"/latin1", 1, 200, "\xC3\xA9t\xC3\xA9", 0},
        {"/missing", 9, 404, "nope", 3},
        {"/broken", 9, 500, "oops", 3},
    };
    for (const auto& c : cases) {
        run("upload", c.path, uploadArguments("data:;base64,YWJj", http.url(c.path)));
        const auto result = finalResult(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        const QRLValue& message = *result->message;
        if (c.errorCode == 0) {
            EXPECT_EQ(message["responseCode"], c.responseCode) << c.path;
            EXPECT_EQ(message["response"], c.text) << c.path;
        } else {
            // Compares the whole record, so a field too many fails the test as well as a wrong
            // value.
            EXPECT_EQ(message, QRLValue({{"code", c.errorCode},
                                         {"source", "data:;base64,YWJj"},
                                         {"target", http.url(c.path)},
                                         {"http_status", c.responseCode},
                                         {"body", c.text}}))
                << c.path;
        }
    }
    EXPECT_TRUE(tableEmpties());
}

// The server URL and the source are checked before a connection is opened. Code 2 means that a URL
// is malformed, code 1 that the source cannot be read as a file.
TEST_F(QRLFileTransferUploadTest, ProblemsBeforeAnyConnectionAreAnsweredAtOnce) {
    // Must exist before the uploads run, so that it sees the lines they log.
    Platform::Testing::LogCapture log;
    const std::string server = "http://127.0.0.1:1/up";
    struct Case {
        std::string source;
        std::string server;
        int code;
        const char* logLine;
    };
    // Two data URLs fail differently: one marked base64 but lacking the comma is a malformed URL,
    // while one not marked base64 is taken for the path of a file that does not exist.
    const Case cases[] = {
        {"data:;base64,YWJj", "not a url", 2, "File Transfer Error: Invalid server URL not a url"},
        {"data:text/plain;base64", server, 2, nullptr},
        {"/nonexistent/quorvel/file.jpg", server, 1,
         "Error opening file /nonexistent/quorvel/file.jpg: "},
        {"data:text/plain,abc", server, 1,
         "Error opening file data:text/plain,abc: "},  // not Base64: a path
        {"qrlfile://localhost/persistent/missing.txt", server, 1, nullptr},
    };
    for (const auto& c : cases) {
        run("upload", c.source, uploadArguments(c.source, c.server));
        // The wait is short because no network activity should come before the answer.
        const auto result = finalResult(c.source, std::chrono::milliseconds(100));
        ASSERT_TRUE(result) << c.source;
        EXPECT_EQ(result->status, static_cast<int>(QRLResultStatus::ERROR)) << c.source;
        // No response was received, so the record has neither http_status nor body.
        EXPECT_EQ(*result->message,
                  QRLValue({{"code", c.code}, {"source", c.source}, {"target", c.server}}))
            << c.source;
        // Cases with a null logLine check only the record.
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.source;
        }
    }
    EXPECT_TRUE(log.contains("FileTransferError "));
    // Checked without waiting, since a transfer refused this early must not stay in the table.
    EXPECT_TRUE(transfer->activeTransfers().empty());
}
