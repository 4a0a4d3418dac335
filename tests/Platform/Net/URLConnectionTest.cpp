#include "Platform/Net/URLConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Net/BoundStreamPair.h"
#include "Platform/Net/CookieStore.h"
#include "Platform/Net/LocalHttpServer.h"
#include "Platform/Net/MemoryCookieStore.h"
#include "Platform/Net/ReadStream.h"
#include "Platform/Net/URLConnectionDelegate.h"
#include "Platform/Net/WriteStream.h"

using namespace std::chrono_literals;
using net_testing::LocalHttpServer;
using Platform::MutableURLRequest;
using Platform::URLConnection;

namespace {

// Records every event as a letter: C challenge, S body sent, R response, D data, F finished,
// E failed; checks that no two events of the connection overlap.
class RecordingDelegate : public Platform::URLConnectionDelegate {
  public:
    // When false, each challenge is declined. Set this and the two fields below before the
    // connection starts, because the callbacks read them without the mutex.
    bool trust = false;
    std::optional<int> trustOnlyPort;  // with `trust`: only the server on this port
    // Called inside the data event with mutex_ released, so it may block or cancel the connection
    // while the test thread still reads pieces() or body().
    std::function<void(URLConnection&)> onData;

    void connectionWillSendRequestForAuthenticationChallenge(
        URLConnection&,
        const std::shared_ptr<Platform::URLAuthenticationChallenge>& challenge) override {
        enter('C');
        EXPECT_EQ(challenge->protectionSpace().authenticationMethod,
                  Platform::kURLAuthenticationMethodServerTrust);
        // With no port set, `trust` alone decides. With one set, a redirect from that port to a
        // second HTTPS server gets a credential for the first challenge and none for the second.
        if (trust && (!trustOnlyPort || challenge->protectionSpace().port == *trustOnlyPort)) {
            challenge->useCredential(Platform::URLAuthenticationChallenge::credentialForTrust(
                *challenge->serverTrust()));
        } else {
            challenge->continueWithoutCredential();
        }
        leave();
    }
    void connectionDidSendBodyData(URLConnection&, std::int64_t, std::int64_t total,
                                   std::int64_t expected) override {
        enter('S');
        // enter() takes and releases mutex_ itself, so it has to run before this lock: a
        // std::mutex cannot be locked twice by the same thread.
        std::lock_guard lock(mutex_);
        // Progress may repeat a total but not fall back. lastSent_ starts at 0, so a negative
        // first total fails as well.
        EXPECT_GE(total, lastSent_);
        lastSent_ = total;
        expectedSent_ = expected;
        leave(false);
    }
    void connectionDidReceiveResponse(URLConnection&, const Platform::URLResponse& r) override {
        enter('R');
        std::lock_guard lock(mutex_);
        response_ = r;
        leave(false);
    }
    void connectionDidReceiveData(URLConnection& c, std::span<const std::uint8_t> data) override {
        enter('D');
        {
            std::lock_guard lock(mutex_);
            // The span is only a view of the bytes, so they are copied before the callback
            // returns.
            body_.append(reinterpret_cast<const char*>(data.data()), data.size());
            ++pieces_;
        }
        if (onData) onData(c);
        leave();
    }
    void connectionDidFinishLoading(URLConnection&) override { end('F', std::nullopt); }
    void connectionDidFailWithError(URLConnection&, const Platform::PlatformError& e) override {
        end('E', e);
    }

    // The predicate is tested before the first wait, so an end that came earlier is not missed.
    // False means the timeout passed; error() may then still be empty.
    bool waitForEnd(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, timeout, [&] { return done_; });
    }
    // Like the other getters, returns a copy made under the lock, so the caller can compare it
    // while events still arrive.
    std::string events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::string body() const {
        std::lock_guard lock(mutex_);
        return body_;
    }
    int pieces() const {
        std::lock_guard lock(mutex_);
        return pieces_;
    }
    std::optional<Platform::URLResponse> response() const {
        std::lock_guard lock(mutex_);
        return response_;
    }
    std::optional<Platform::PlatformError> error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    std::int64_t lastSent() const {
        std::lock_guard lock(mutex_);
        return lastSent_;
    }
    std::int64_t expectedSent() const {
        std::lock_guard lock(mutex_);
        return expectedSent_;
    }

  private:
    // exchange() returns the earlier value: true means another event had entered and not yet left,
    // which fails the test. The letter is added under the lock, and a D after a D adds nothing, so
    // 50 data events between R and F still read "RDF".
    void enter(char event) {
        EXPECT_FALSE(inside_.exchange(true)) << "two events of one connection at once";
        std::lock_guard lock(mutex_);
        // Squeeze runs of the repeated events, so the expected orders stay readable.
        if ((event == 'D' || event == 'S') && !events_.empty() && events_.back() == event) return;
        events_ += event;
    }
    // Takes no lock, so callbacks may call it while they hold mutex_.
    void leave(bool = true) { inside_ = false; }
    // The letter and the error are in place before done_ is set, so a test woken by waitForEnd()
    // sees the complete record. An error of nullopt marks a normal finish.
    void end(char event, std::optional<Platform::PlatformError> error) {
        enter(event);
        inside_ = false;
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
        done_ = true;
        ended_.notify_all();
    }

    // Atomic and outside mutex_: if the mutex guarded it for the length of an event, overlapping
    // events would wait for each other instead of being noticed.
    std::atomic<bool> inside_{false};
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::string events_;
    std::string body_;
    // Counts each data event, including those whose D is squeezed out of events_.
    int pieces_ = 0;
    bool done_ = false;
    std::int64_t lastSent_ = 0;
    std::int64_t expectedSent_ = 0;
    std::optional<Platform::URLResponse> response_;
    std::optional<Platform::PlatformError> error_;
};

// Gives an empty string for a missing field, so a missing field and an empty one look the same
// here; tests that care about absence use count().
std::string headerValue(const httplib::Headers& headers, const std::string& name) {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// The letters step by 7 and shift by one more every 251 bytes: index 250 gives 'i' and index 251
// 'q', where the plain step would give 'p'. The text repeats only after 26 * 251 = 6526 bytes, so
// data displaced by a 65536-byte block differs at each position and cannot pass as correct.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

class URLConnectionTest : public ::testing::Test {
  protected:
    // The store is shared by the whole process, so it is installed for each test and removed
    // afterwards. The test framework builds a new fixture per test, hence no cookie passes from
    // one test to the next.
    void SetUp() override { Platform::CookieStore::install(cookies); }
    void TearDown() override { Platform::CookieStore::install(nullptr); }

    // Drops the returned connection at once, so the transfer has to stay alive without a caller
    // holding it. A timeout is recorded as a failure but the delegate is still returned, so
    // callers' later checks run even then.
    std::shared_ptr<RecordingDelegate> run(MutableURLRequest request) {
        auto delegate = std::make_shared<RecordingDelegate>();
        URLConnection::connectionWithRequest(std::move(request), delegate, queue);
        EXPECT_TRUE(delegate->waitForEnd());
        return delegate;
    }

    std::shared_ptr<Platform::MemoryCookieStore> cookies =
        std::make_shared<Platform::MemoryCookieStore>();
    std::shared_ptr<Platform::OperationQueue> queue = std::make_shared<Platform::OperationQueue>();
};

}  // namespace

TEST_F(URLConnectionTest, DownloadFollowsRedirectsAndHandsTheBodyOverInLargePieces) {
    LocalHttpServer http;
    const std::string body = pattern(6 << 20);
    http.server().Get("/start", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/data");
    });
    http.server().Get("/data", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream; charset=binary");
    });
    http.start();

    const auto delegate = run(MutableURLRequest(http.url("/start")));
    // A single R: the redirect's own response is not reported to the delegate, only the one from
    // /data.
    EXPECT_EQ(delegate->events(), "RDF");
    const auto response = delegate->response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->URL(), http.url("/data"));
    // The charset parameter is cut off; only the type itself remains.
    EXPECT_EQ(response->MIMEType(), "application/octet-stream");
    EXPECT_EQ(response->expectedContentLength(), static_cast<std::int64_t>(body.size()));
    // EXPECT_TRUE on the comparison keeps a failure from printing two strings of 6 MiB.
    EXPECT_TRUE(delegate->body() == body);
    // A few large pieces, not thousands of socket-sized ones.
    EXPECT_LT(delegate->pieces(), 200);
}

TEST_F(URLConnectionTest, StreamedBodyGoesWithItsContentLengthAndNoChunkedCoding) {
    LocalHttpServer http;
    httplib::Headers seen;
    std::string received;
    http.server().Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        received = req.body;
        res.set_content("thanks", "text/plain");
    });
    http.start();

    const std::string body = pattern(300000);
    // The body is about nine times the 32768 bytes given to the pair, so it has to be written
    // while the connection reads. That is why the writer gets a thread of its own while run()
    // waits on this one.
    auto [reader, writer] = Platform::BoundStreamPair::create(32768);
    MutableURLRequest request(http.url("/up"));
    request.setHTTPMethod("POST");
    request.setValue(std::to_string(body.size()), "Content-Length");
    request.setValue("application/octet-stream", "Content-Type");
    request.addValue("x", "X-Multi");
    request.addValue("2", "X-Multi");
    request.setHTTPBodyStream(reader);
    std::thread writing([w = writer, &body] {
        ASSERT_TRUE(w->open());
        std::size_t done = 0;
        while (done < body.size()) {
            // A write may take fewer bytes than offered, so `done` moves on by what was taken and
            // the next call offers the rest.
            const long n = w->write(reinterpret_cast<const std::uint8_t*>(body.data()) + done,
                                    body.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
        w->close();
    });
    reader.reset();  // the request holds it
    const auto delegate = run(std::move(request));
    // The thread uses `body` by reference and must be joined before either goes out of scope;
    // destroying a joinable std::thread ends the process.
    writing.join();

    EXPECT_EQ(delegate->events(), "SRDF");
    EXPECT_EQ(delegate->lastSent(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(delegate->expectedSent(), static_cast<std::int64_t>(body.size()));
    EXPECT_TRUE(received == body);
    EXPECT_EQ(headerValue(seen, "Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(seen.count("Transfer-Encoding"), 0u);
    EXPECT_EQ(seen.count("Expect"), 0u);
    // Two addValue() calls for one name arrive as a single field, joined with a comma and a space.
    EXPECT_EQ(headerValue(seen, "X-Multi"), "x, 2");
    EXPECT_EQ(delegate->body(), "thanks");
}

// The request promises 5000 bytes but the stream closes after 10. The connection has to end with
// an error instead of waiting for the other 4990.
TEST_F(URLConnectionTest, BodyStreamEndingShortOfItsLengthFails) {
    LocalHttpServer http;
    http.server().Post("/up", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("x", "text/plain");
    });
    http.start();
    auto [reader, writer] = Platform::BoundStreamPair::create(1024);
    MutableURLRequest request(http.url("/up"));
    request.setHTTPMethod("POST");
    request.setValue("5000", "Content-Length");
    request.setHTTPBodyStream(reader);
    ASSERT_TRUE(writer->open());
    const std::uint8_t bytes[10] = {};
    // Ten bytes fit into the pair's 1024, so this can be written before the connection starts,
    // without a second thread.
    writer->write(bytes, sizeof bytes);
    writer->close();
    reader.reset();
    const auto delegate = run(std::move(request));
    // Only the last letter is checked, because an S may or may not come before the failure.
    EXPECT_EQ(delegate->events().back(), 'E');
    EXPECT_EQ(delegate->error()->code(), -1021);
}

TEST_F(URLConnectionTest, CancelledConnectionDeliversNothingMore) {
    LocalHttpServer http;
    std::atomic<bool> serverDone{false};
    http.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream",
            [&](size_t, httplib::DataSink& sink) {
                const std::string chunk(65536, 'x');
                // A failed write means the client has gone. Returning false ends the response,
                // after which the last callback sets serverDone.
                if (!sink.write(chunk.data(), chunk.size())) return false;
                std::this_thread::sleep_for(1ms);
                return true;
            },
            [&](bool) { serverDone = true; });
    });
    http.start();

    auto delegate = std::make_shared<RecordingDelegate>();
    // Cancels from inside the first data event. That event is already counted, so exactly one
    // piece is expected, and neither F nor E after it.
    delegate->onData = [](URLConnection& c) { c.cancel(); };
    auto connection = URLConnection::connectionWithRequest(MutableURLRequest(http.url("/endless")),
                                                           delegate, queue);
    // A cancelled connection reports no end, so waitForEnd() would only time out. This polls for
    // the first piece for about 5 seconds; the fixed pause after it gives late events time to show
    // up.
    for (int i = 0; i < 1000 && delegate->pieces() == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(delegate->events(), "RD");
    EXPECT_EQ(delegate->pieces(), 1);
    EXPECT_TRUE(connection->isCancelled());
    // The transfer is taken off the loading thread: the server sees its client go.
    for (int i = 0; i < 400 && !serverDone; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(serverDone);
}

TEST_F(URLConnectionTest, SlowDelegatePausesTheDownload) {
    LocalHttpServer http;
    std::atomic<std::size_t> served{0};
    const std::size_t total = 96u << 20;
    http.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(total, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static const std::string block(1 << 16, 'b');
                                     const std::size_t n = std::min(length, block.size());
                                     // Counted just before the write, so a write that blocks on a
                                     // full socket adds at most one block of 65536 bytes to the
                                     // total.
                                     served += n;
                                     return sink.write(block.data(), n);
                                     (void)offset;
                                 });
    });
    // The server gives up on a client that reads nothing for its write timeout (5 s by default) and
    // closes the connection, which the client rightly reports as a failure. A loaded machine can
    // hold the reading back that long; what is tested here is the pause, not the server's patience.
    http.server().set_write_timeout(120, 0);
    http.start();

    std::atomic<bool> release{false};
    auto delegate = std::make_shared<RecordingDelegate>();
    // Blocks the first data event until `release` is set. Later events pass straight through,
    // because the flag stays true.
    delegate->onData = [&](URLConnection&) {
        while (!release) std::this_thread::sleep_for(1ms);
    };
    URLConnection::connectionWithRequest(MutableURLRequest(http.url("/big")), delegate, queue);
    std::this_thread::sleep_for(700ms);
    // Held back: what waits for the delegate plus what the sockets buffer, far from everything.
    EXPECT_LT(served.load(), total / 2);
    release = true;
    // A longer limit than the default 10 seconds, since most of the 96 MiB still has to pass after
    // the release.
    ASSERT_TRUE(delegate->waitForEnd(90s));
    EXPECT_EQ(delegate->events(), "RDF");
    EXPECT_EQ(delegate->body().size(), total);
}

TEST_F(URLConnectionTest, CookiesGoToAndComeFromTheSharedStoreUnlessSwitchedOff) {
    LocalHttpServer http;
    std::mutex mutex;
    std::vector<std::string> cookieHeaders;
    http.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_redirect("/echo");
    });
    http.server().Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        cookieHeaders.push_back(req.get_header_value("Cookie"));
        res.set_content("ok", "text/plain");
    });
    http.server().Get("/other", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "other=1; Path=/");
        res.set_content("ok", "text/plain");
    });
    http.start();

    run(MutableURLRequest(
        http.url("/set")));  // a redirect's cookie is stored before it is followed
    run(MutableURLRequest(http.url("/echo")));
    MutableURLRequest without(http.url("/echo"));
    without.setHTTPShouldHandleCookies(false);
    // With cookie handling off, the request's own Cookie field goes out as it is, and the stored
    // session=abc is not added to it.
    without.setValue("mine=1", "Cookie");
    run(std::move(without));
    MutableURLRequest notStored(http.url("/other"));
    notStored.setHTTPShouldHandleCookies(false);
    run(std::move(notStored));

    std::lock_guard lock(mutex);
    // Three requests reach /echo: the one redirected from /set, the plain one, and the one
    // carrying its own field. The request to /other never gets there.
    ASSERT_EQ(cookieHeaders.size(), 3u);
    EXPECT_EQ(cookieHeaders[1], "session=abc");
    EXPECT_EQ(cookieHeaders[2], "mine=1");
    // The store still holds only the first cookie, so other=1 from the last response was not kept.
    EXPECT_EQ(cookies->cookieHeaderForURL(http.url("/")), "session=abc");
}

TEST_F(URLConnectionTest, SelfSignedServerIsRefusedUnlessTheDelegateTrustsIt) {
    LocalHttpServer https(LocalHttpServer::Kind::https);
    https.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    https.start();

    // The refusal comes first, before any trust has been given to this server.
    for (const bool trust : {false, true}) {
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->trust = trust;
        URLConnection::connectionWithRequest(MutableURLRequest(https.url("/x")), delegate, queue);
        ASSERT_TRUE(delegate->waitForEnd());
        if (trust) {
            EXPECT_EQ(delegate->events(), "CRDF");
            EXPECT_EQ(delegate->body(), "secret");
        } else {
            // No R and no D: the refused server's answer never reaches the delegate.
            EXPECT_EQ(delegate->events(), "CE");
            EXPECT_EQ(delegate->error()->code(), -1202);
        }
    }
}

// Trust is asked of the delegate for every hop that goes to an HTTPS server, so a redirect from
// HTTP, or to a second HTTPS server, is trusted (or not) like a first URL.
TEST_F(URLConnectionTest, EveryHTTPSHopOfARedirectAsksForTrust) {
    LocalHttpServer http;
    LocalHttpServer https(LocalHttpServer::Kind::https);
    LocalHttpServer other(LocalHttpServer::Kind::https);
    https.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    https.server().Get("/on", [&](const httplib::Request&, httplib::Response& res) {
        // The address is built when the request arrives, because other's port is known only after
        // its start().
        res.set_redirect(other.url("/y"));
    });
    other.server().Get("/y", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("other", "text/plain");
    });
    http.server().Get("/to-https", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(https.url("/x"));
    });
    http.start();
    https.start();
    other.start();

    // Built after the three start() calls, since url() and port() need the bound ports. In the
    // last case the first challenge matches https.port() and is trusted, while the second comes
    // from another port and is declined, giving "CCE" and no body.
    const struct {
        std::string url;
        bool trust;
        std::optional<int> onlyPort;
        const char* events;
        const char* body;
    } cases[] = {
        {http.url("/to-https"), true, std::nullopt, "CRDF", "secret"},
        {http.url("/to-https"), false, std::nullopt, "CE", ""},
        {https.url("/on"), true, std::nullopt, "CCRDF", "other"},
        {https.url("/on"), true, https.port(), "CCE", ""},  // the second server is not trusted
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->trust = c.trust;
        delegate->trustOnlyPort = c.onlyPort;
        URLConnection::connectionWithRequest(MutableURLRequest(c.url), delegate, queue);
        ASSERT_TRUE(delegate->waitForEnd()) << c.url;
        EXPECT_EQ(delegate->events(), c.events) << c.url;
        EXPECT_EQ(delegate->body(), c.body) << c.url;
        // error() is empty after a normal finish, so only the failing cases may look into it.
        if (std::string(c.events).back() == 'E') {
            EXPECT_EQ(delegate->error()->code(), -1202) << c.url;
        }
    }
}

// Redirects are followed hop by hop as the platform's loader follows them: 303 (and 301 or 302
// after a POST) go on as GET without the body, 307 keeps both, credentials go to the same
// server only, and a loop ends after the limit.
TEST_F(URLConnectionTest, RedirectsKeepOrDropTheMethodAndBodyAndEndAfterTheLimit) {
    LocalHttpServer http;
    // Same address as the first server but another port, which is enough to count as a different
    // server for the Authorization field.
    LocalHttpServer other;
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto echo = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // Method, body and credentials separated by single spaces. "GET  Bearer t", with two
        // spaces, therefore means an empty body, and "POST abc " with a trailing space means no
        // Authorization field.
        seen.push_back(req.method + " " + req.body + " " + req.get_header_value("Authorization"));
        res.set_content("ok", "text/plain");
    };
    http.server().Get("/echo", echo);
    http.server().Post("/echo", echo);
    for (const int status : {301, 303, 307}) {
        http.server().Post("/" + std::to_string(status),
                           [status](const httplib::Request&, httplib::Response& res) {
                               res.status = status;
                               res.set_header("Location", "/echo");
                           });
    }
    http.server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", other.url("/echo"));
    });
    other.server().Post("/echo", echo);
    http.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop");
    });
    http.start();
    other.start();

    for (const std::string path : {"/301", "/303", "/307", "/away"}) {
        MutableURLRequest request(http.url(path));
        request.setHTTPMethod("POST");
        request.setHTTPBody({'a', 'b', 'c'});
        request.setValue("Bearer t", "Authorization");
        const auto delegate = run(std::move(request));
        // One S even where the body is sent again after a 307: no R is reported for the redirect,
        // so repeated S events follow each other and are squeezed.
        EXPECT_EQ(delegate->events(), "SRDF") << path;
        EXPECT_EQ(delegate->response()->URL(),
                  path == "/away" ? other.url("/echo") : http.url("/echo"))
            << path;
    }
    {
        std::lock_guard lock(mutex);
        // Entries stand in the order of the paths above: 301 and 303 turn into GET, 307 repeats
        // the POST, and /away repeats it without the credentials.
        EXPECT_EQ(seen, (std::vector<std::string>{"GET  Bearer t", "GET  Bearer t",
                                                  "POST abc Bearer t", "POST abc "}));
    }
    const auto looping = run(MutableURLRequest(http.url("/loop")));
    // None of the redirect responses in the loop is reported, only the final error.
    EXPECT_EQ(looping->events(), "E");
    EXPECT_EQ(looping->error()->code(), -1007);
}

TEST_F(URLConnectionTest, UnsupportedAndUnreachableURLsFail) {
    struct Case {
        std::string url;
        std::string method;
        long code;
    };
    // Each case must fail before any response or data. For the third one, nothing listens on the
    // port, so the connection attempt itself fails.
    const Case cases[] = {
        {"ftp://127.0.0.1/x", "GET", Platform::kURLErrorUnsupportedURL},
        {"file:///tmp/x", "POST", Platform::kURLErrorUnsupportedURL},  // never writes files
        {"http://127.0.0.1:" + std::to_string(net_testing::unusedPort()) + "/", "GET", -1004},
        {"file:///nonexistent/quorvel-test", "GET", -1100},
    };
    for (const auto& c : cases) {
        MutableURLRequest request(c.url);
        request.setHTTPMethod(c.method);
        const auto delegate = run(std::move(request));
        EXPECT_EQ(delegate->events(), "E") << c.url;
        // Stops the test here if no error was recorded, because the next line dereferences the
        // optional.
        ASSERT_TRUE(delegate->error()) << c.url;
        EXPECT_EQ(delegate->error()->code(), c.code) << c.url;
    }
}
