/*
 * Loads a URL through libcurl on the shared loading thread and reports to a delegate on an
 * operation queue. Each hop asks the delegate about trust when it is HTTPS, fetches cookies,
 * builds an easy handle and hands it to the loading thread. Curl's callbacks there turn headers
 * and body bytes into events, which one drain at a time delivers in order. A redirect ends its hop
 * and begins another with a new handle. A running connection keeps itself and its delegate alive
 * until a terminal event or a cancel, and bytes in flight limit what may wait for the delegate.
 */
#include "Platform/Net/URLConnection.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Foundation/MimeTypes.h"
#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/QRLValue.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/CookieStore.h"
#include "Platform/Net/CurlLoadingThread.h"
#include "Platform/Net/ReadStream.h"
#include "Platform/Net/URLAuthenticationChallenge.h"
#include "Platform/Net/URLConnectionDelegate.h"
#include "Platform/Net/URLResponse.h"

namespace Platform {
namespace {

// The platform's URL-loading error numbers this connection reports.
constexpr long kURLErrorUnknown = -1;
constexpr long kURLErrorCannotFindHost = -1003;
constexpr long kURLErrorCannotConnectToHost = -1004;
constexpr long kURLErrorNetworkConnectionLost = -1005;
constexpr long kURLErrorHTTPTooManyRedirects = -1007;
constexpr long kURLErrorBadServerResponse = -1011;
constexpr long kURLErrorUserCancelledAuthentication = -1012;
constexpr long kURLErrorRequestBodyStreamExhausted = -1021;
constexpr long kURLErrorFileDoesNotExist = -1100;
constexpr long kURLErrorSecureConnectionFailed = -1200;
constexpr long kURLErrorServerCertificateUntrusted = -1202;

constexpr long kReceiveBufferSize = 256 * 1024;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Maps a curl result to the platform's error number and text; a code without a case keeps the
// unknown error. Curl's own message, when there is one, follows in brackets, as in "The request
// timed out. (detail)".
PlatformError errorForCurlCode(int code, const std::string& detail, const std::string& url) {
    long number = kURLErrorUnknown;
    const char* text = "An unknown error occurred.";
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            number = kURLErrorUnsupportedURL;
            text = "unsupported URL";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            number = kURLErrorCannotFindHost;
            text = "A server with the specified hostname could not be found.";
            break;
        case CURLE_COULDNT_CONNECT:
            number = kURLErrorCannotConnectToHost;
            text = "Could not connect to the server.";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            number = kURLErrorTimedOut;
            text = "The request timed out.";
            break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            number = kURLErrorNetworkConnectionLost;
            text = "The network connection was lost.";
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            number = kURLErrorHTTPTooManyRedirects;
            text = "too many HTTP redirects";
            break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING:
            number = kURLErrorBadServerResponse;
            text = "The server returned a bad response.";
            break;
        case CURLE_FILE_COULDNT_READ_FILE:
            number = kURLErrorFileDoesNotExist;
            text = "The requested URL was not found on this server.";
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            number = kURLErrorServerCertificateUntrusted;
            text = "The certificate for this server is invalid.";
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            number = kURLErrorSecureConnectionFailed;
            text =
                "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        default:
            break;
    }
    std::string description = text;
    if (!detail.empty()) description += " (" + detail + ")";
    return PlatformError(kURLErrorDomain, number, description, url);
}

// Whether two URLs name the same server: the same host, without regard to case, and port.
bool sameHost(const std::string& a, const std::string& b) {
    const auto first = URL::URLWithString(a);
    const auto second = URL::URLWithString(b);
    // A URL that cannot be parsed counts as another server, so setUpHeaders() then withholds the
    // credentials.
    if (!first || !second) return false;
    return equalsIgnoringASCIICase(first->host().value_or(""), second->host().value_or("")) &&
           first->port() == second->port();
}

// Connections that were given no queue of their own share this one.
std::shared_ptr<OperationQueue> sharedDelegateQueue() {
    static const auto queue = std::make_shared<OperationQueue>();
    return queue;
}

}  // namespace

// Holds the state of a load apart from the URLConnection, so that queued blocks, trust answers and
// the loading thread can keep it alive through shared_from_this(). Several threads touch it; the
// headings below tell which fields belong to the mutex, to the loading thread or to atomics.
struct URLConnection::Transfer : CurlLoadingThread::Task,
                                 std::enable_shared_from_this<URLConnection::Transfer> {
    // One call to the delegate. Its bytes are given back once, after its turn in drain(), or when
    // post() refuses it or cancel() drops it; otherwise the body would stay paused. A terminal
    // event is the last one delivered.
    struct Event {
        std::function<void(URLConnectionDelegate&, URLConnection&)> run;
        std::size_t bytes = 0;  // body bytes it hands over, counted in bytesInFlight
        bool terminal = false;
    };

    explicit Transfer(MutableURLRequest r, std::shared_ptr<URLConnectionDelegate> d)
        : request(std::move(r)), delegate(std::move(d)) {}

    // Frees what didDetach() has not, such as a handle the loading thread never took. The
    // descriptor stays open until here, because the URL given to curl names it.
    ~Transfer() override {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
        if (localFile >= 0) ::close(localFile);
    }

    // --- Set once before start, then read-only. -------------------------------------------------
    const MutableURLRequest request;

    // --- Guarded by mutex. ----------------------------------------------------------------------
    mutable std::mutex mutex;
    std::shared_ptr<URLConnectionDelegate> delegate;  // owned while running
    std::shared_ptr<OperationQueue> queue;
    // This closes a reference cycle with the connection's transfer_; the terminal event in drain()
    // or cancel() breaks it.
    std::shared_ptr<URLConnection> self;  // the running connection keeps itself
    std::deque<Event> events;
    // True while a drain is queued or running. It keeps a second one from starting, which is what
    // keeps events in order even on a queue with several threads.
    bool draining = false;
    std::string currentURL;

    std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};
    // Set once the terminal event has been delivered; like cancelled, it makes post() refuse
    // further events.
    std::atomic<bool> ended{false};

    // --- Set up before the loading thread takes the task, then loading thread only. ------------
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // Set anew by every hop, so trust given to one server does not carry over to the next.
    bool trustAll = false;
    std::string cookieHeader;
    // Curl keeps a pointer to this buffer, so it has to live as long as the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::shared_ptr<ReadStream>
        bodyStream;                // never reset once set: cancel() closes it from any thread
    std::int64_t bodyLength = -1;  // -1: not known
    std::int64_t bodyRead = 0;
    // Tells didComplete() that the request body caused the abort, which curl's result code alone
    // does not say.
    bool bodyExhausted = false;
    bool isFile = false;
    // The hop being loaded: the request's URL, then each redirect's target in turn, with the
    // method and body that hop goes with.
    std::string hopURL;
    std::string hopMethod;
    bool hopSendsBody = true;
    long redirects = 0;
    bool redirecting = false;  // the answer being read is a redirect, followed once it ends
    bool hopPending = false;   // the next hop starts once curl has let go of this one
    int localFile = -1;        // a file:// source, opened and checked before curl reads it
    int blockStatus = 0;
    URLResponse::HeaderFields blockFields;
    bool responseDelivered = false;
    // Body bytes received but not yet posted. They are not in bytesInFlight, so body() adds both
    // when it checks the limit.
    QRLData piece;

    // --- Shared between the loading thread and the delegate queue. -----------------------------
    std::atomic<std::size_t> bytesInFlight{0};
    // Set before curl is told to pause. Whoever exchanges it back to false must call service(),
    // and the exchange makes that one thread only. readPaused works the same way for the request
    // body.
    std::atomic<bool> writePaused{false};
    std::atomic<bool> readPaused{false};
    std::atomic<std::int64_t> uploaded{0};
    // True while an upload report is queued and has not yet read its total.
    std::atomic<bool> sentEventPending{false};
    std::atomic<std::int64_t> uploadTotal = -1;  // set per hop, read by the main-queue reports
    std::int64_t reportedUploaded = 0;           // delegate queue only

    // --- Events. -------------------------------------------------------------------------------

    void post(Event event) {
        std::shared_ptr<OperationQueue> target;
        {
            std::lock_guard lock(mutex);
            if (cancelled || ended) {
                // flushPiece() has already counted these bytes, and a refused event never reaches
                // the release in drain().
                if (event.bytes) bytesInFlight -= event.bytes;
                return;
            }
            events.push_back(std::move(event));
            // The drain already under way will find this event, since it clears the flag under
            // this same lock and only when the queue is empty.
            if (draining) return;
            draining = true;
            if (!queue) queue = sharedDelegateQueue();
            target = queue;
        }
        // Added outside the lock, because drain() takes the same mutex.
        target->addOperationWithBlock([transfer = shared_from_this()] { transfer->drain(); });
    }

    void drain() {
        // Delivers at most 16 events before queueing itself again: 40 waiting events go out in
        // runs of 16, 16 and 8.
        for (int delivered = 0; delivered < 16; ++delivered) {
            Event event;
            std::shared_ptr<URLConnectionDelegate> receiver;
            std::shared_ptr<URLConnection> connection;
            {
                std::lock_guard lock(mutex);
                if (events.empty()) {
                    draining = false;
                    return;
                }
                event = std::move(events.front());
                events.pop_front();
                // These copies keep the delegate and the connection alive through the callback,
                // even if it cancels. They go at the end of the iteration, after the lock is
                // released, so their destructors do not run under the mutex.
                receiver = delegate;
                connection = self;
            }
            // Checked again because a cancel may come between taking the event out and running it.
            // The callback runs unlocked, so the delegate may call back into the connection.
            if (!cancelled && !ended && receiver && connection) {
                event.run(*receiver, *connection);
                if (event.terminal) {
                    ended = true;
                    std::lock_guard lock(mutex);
                    delegate.reset();
                    self.reset();
                    events.clear();
                }
            }
            // Released even when the event was skipped: once popped, it was out of reach of the
            // count in cancel().
            if (event.bytes) releaseBytes(event.bytes);
        }
        std::shared_ptr<OperationQueue> target;
        {
            std::lock_guard lock(mutex);
            if (events.empty()) {
                draining = false;
                return;
            }
            target = queue;
        }
        // Leave the thread to other connections between runs of events.
        target->addOperationWithBlock([transfer = shared_from_this()] { transfer->drain(); });
    }

    void releaseBytes(std::size_t bytes) {
        // The result is the count after the subtraction. Only a drop below the limit with a pause
        // pending wakes the loading thread; otherwise the exchange is not even tried.
        const std::size_t left = bytesInFlight -= bytes;
        if (left < kMaxBytesInFlight && writePaused.exchange(false)) {
            CurlLoadingThread::shared().service(shared_from_this());
        }
    }

    // Queued behind the data already posted, so the delegate gets that first and the error last.
    // Being terminal, it also releases the connection and its delegate.
    void fail(const PlatformError& error) {
        post({[error](URLConnectionDelegate& d, URLConnection& c) {
                  d.connectionDidFailWithError(c, error);
              },
              0, true});
    }

    // --- Starting. -----------------------------------------------------------------------------

    void start(std::shared_ptr<URLConnection> owner) {
        // A second start does nothing, and a cancel before the first one leaves nothing to keep
        // alive or report.
        if (started.exchange(true)) return;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            // Stored before anything can be posted, because drain() skips events while there is no
            // connection to pass along.
            self = std::move(owner);
            if (!queue) queue = sharedDelegateQueue();
            currentURL = request.URL();
        }
        hopURL = request.URL();
        hopMethod = request.HTTPMethod();
        const auto url = URL::URLWithString(hopURL);
        const std::string scheme =
            url && url->scheme() ? lowercaseString(*url->scheme()) : std::string();
        isFile = scheme == "file";
        const bool hasBody = request.HTTPBodyStream() || !request.HTTPBody().empty();
        // HTTP and HTTPS go on with any method. A file URL is accepted only as a GET without a
        // body, so a PUT to one fails as an unsupported URL.
        if (scheme != "http" && scheme != "https" &&
            !(isFile && request.HTTPMethod() == "GET" && !hasBody)) {
            fail(PlatformError(kURLErrorDomain, kURLErrorUnsupportedURL, "unsupported URL",
                               request.URL()));
            return;
        }
        // On false the failure has already been posted.
        if (isFile && !openLocalFile(*url)) return;
        beginHop();
    }

    // Every hop to an HTTPS server asks the delegate whether to trust it, the first URL's and
    // each redirect's alike; other hops go on at once.
    void beginHop() {
        // Runs on the starting thread for the first hop and on the loading thread for the later
        // ones, so it must not wait for an answer; the callbacks below carry the hop on.
        if (cancelled) return;
        {
            std::lock_guard lock(mutex);
            currentURL = hopURL;
        }
        const auto url = URL::URLWithString(hopURL);
        const std::string scheme =
            url && url->scheme() ? lowercaseString(*url->scheme()) : std::string();
        if (scheme != "https") return continueWithTrust(false);

        // A URL without a port is shown to the delegate with 443.
        URLAuthenticationChallenge::ProtectionSpace space{url->host().value_or(""),
                                                          url->port().value_or(443), "https",
                                                          kURLAuthenticationMethodServerTrust};
        URLAuthenticationChallenge::ServerTrust trust{space.host, space.port};
        // The callback holds the transfer, so a late answer finds it alive, on whatever thread it
        // comes. A challenge dropped with its event answers with the default from its destructor,
        // and the cancelled checks further on stop the hop if the connection was cancelled.
        auto challenge = std::make_shared<URLAuthenticationChallenge>(
            space, trust,
            [transfer = shared_from_this()](
                URLAuthenticationChallenge::Disposition disposition,
                std::optional<URLAuthenticationChallenge::Credential> credential) {
                using Disposition = URLAuthenticationChallenge::Disposition;
                if (disposition == Disposition::cancel) {
                    return transfer->fail(
                        PlatformError(kURLErrorDomain, kURLErrorUserCancelledAuthentication,
                                      "The operation couldn't be completed.", transfer->hopURL));
                }
                // Only a used credential that carries a server trust turns curl's certificate
                // checks off. Going on without a credential, or with the default handling, leaves
                // them on.
                transfer->continueWithTrust(disposition == Disposition::useCredential &&
                                            credential && credential->trust.has_value());
            });
        // The event holds the challenge while the delegate looks at it. A delegate that wants to
        // answer later must keep its own reference, or the default answer is given once the event
        // is gone.
        post({[challenge](URLConnectionDelegate& d, URLConnection& c) {
            d.connectionWillSendRequestForAuthenticationChallenge(c, challenge);
        }});
    }

    // A file:// source is read only when it is a regular file. It is opened here without
    // blocking and its type checked, so a pipe or a device can hang neither this thread nor the
    // loading thread; curl then reads the very file that was checked, through its descriptor.
    bool openLocalFile(const URL& url) {
        const auto path = url.decodedPath();
        const std::string host = url.host().value_or("");
        // What curl would not read anyway gets curl's own answer.
        if (!path || path->empty() || (!host.empty() && host != "localhost")) return true;
        // O_CLOEXEC keeps the descriptor from programs this process may execute.
        const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        // Directories fail this test as well as pipes and devices.
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            localFile = fd;
            return true;
        }
        // The destructor knows only localFile, so a rejected descriptor has to be closed here.
        if (fd >= 0) ::close(fd);
        fail(PlatformError(kURLErrorDomain, kURLErrorFileDoesNotExist,
                           "The file couldn't be read: it is missing or not a regular file.",
                           request.URL()));
        return false;
    }

    // Second step of a hop, after the trust question. The store is asked again for each hop,
    // because another URL may match other cookies, and it may answer on any thread, before or
    // after this call returns.
    void continueWithTrust(bool trustServer) {
        if (cancelled) return;
        trustAll = trustServer;
        if (isFile || !request.HTTPShouldHandleCookies()) return addToLoadingThread();
        CookieStore::shared()->cookieHeaderForURL(
            hopURL, [transfer = shared_from_this()](std::string header) {
                transfer->cookieHeader = std::move(header);
                transfer->addToLoadingThread();
            });
    }

    void addToLoadingThread() {
        // A cancel may have come while the delegate or the cookie store was answering.
        if (cancelled) return;
        if (!setUpEasyHandle()) {
            return fail(PlatformError(kURLErrorDomain, kURLErrorUnknown,
                                      "An unknown error occurred.", hopURL));
        }
        CurlLoadingThread::shared().add(shared_from_this());
    }

    bool setUpEasyHandle() {
        // Each hop gets its own handle; didDetach() has freed the one before it and set the
        // pointer to null.
        easy = curl_easy_init();
        if (!easy) return false;
        const std::string url =
            localFile >= 0 ? "file:///proc/self/fd/" + std::to_string(localFile) : hopURL;
        // Curl copies the string, so the local may end with this function.
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
        // Redirects are followed here, hop by hop, so that each HTTPS hop is asked about.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this curl may use signals for timeouts, which does not work well in a program
        // with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        // Curl decodes these encodings itself, so body() receives the decoded bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        if (trustAll) {
            // The two options are separate: the first covers the certificate chain, the second the
            // host name in it.
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        // The platform's timeout is the longest wait for the server: to connect, or between bytes.
        const double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : 60.0;
        // A timeout of 30 allows 30000 ms to connect and then 30 s below one byte per second. One
        // of 0.5 gives 500 ms, but the speed check counts whole seconds and is raised to 1. Zero
        // or less means 60.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(timeout)));

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        // Curl gets a plain pointer. The loading thread's task map holds a reference to the
        // transfer for as long as the handle is in the multi, so the pointer stays valid in the
        // callbacks.
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // The progress callback is off by default in curl; without this line onProgress() would
        // not run.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

        // Headers come first: they find the "Content-Length" that setUpMethodAndBody() passes on
        // as the size of a streamed body.
        setUpHeaders();
        setUpMethodAndBody();
        return true;
    }

    void setUpHeaders() {
        // Fields of one name go out as one, their values joined with ", ".
        std::vector<std::pair<std::string, std::string>> fields;
        // Compared with the first URL and not with the previous hop, so a chain that comes back to
        // the first server gets the credentials again.
        const bool otherHost = redirects > 0 && !sameHost(request.URL(), hopURL);
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            // A redirect to another server gets no credentials meant for the first, and a hop
            // without the body announces none.
            if (otherHost && (equalsIgnoringASCIICase(name, "Authorization") ||
                              equalsIgnoringASCIICase(name, "Cookie")))
                continue;
            if (!hopSendsBody && equalsIgnoringASCIICase(name, "Content-Length")) continue;
            auto same = std::find_if(fields.begin(), fields.end(), [&name = name](const auto& f) {
                return equalsIgnoringASCIICase(f.first, name);
            });
            if (same == fields.end()) {
                fields.emplace_back(name, value);
            } else {
                // "Accept: a" and "accept: b" become "Accept: a, b", with the spelling of the
                // first.
                same->second += ", " + value;
            }
        }
        if (!cookieHeader.empty()) {
            auto cookie = std::find_if(fields.begin(), fields.end(), [](const auto& f) {
                return equalsIgnoringASCIICase(f.first, "Cookie");
            });
            if (cookie == fields.end()) {
                fields.emplace_back("Cookie", cookieHeader);
            } else {
                // The request's own cookies stay in front: "a=1" with "b=2" from the store goes
                // out as "a=1; b=2".
                cookie->second += "; " + cookieHeader;
            }
        }
        for (const auto& [name, value] : fields) {
            // "Name;" is curl's way to send a field with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            headerList = curl_slist_append(headerList, line.c_str());
            // The whole value must be a number. Two fields of 12 were joined to "12, 12" above, do
            // not parse, and leave bodyLength as it was.
            if (equalsIgnoringASCIICase(name, "Content-Length")) {
                std::int64_t length = -1;
                const auto text = trim(value);
                const auto [end, error] =
                    std::from_chars(text.data(), text.data() + text.size(), length);
                if (error == std::errc() && end == text.data() + text.size()) bodyLength = length;
            }
        }
        // The body goes at once, never after a "100 Continue".
        headerList = curl_slist_append(headerList, "Expect:");
        // Curl does not copy the list, so it is freed only after the handle in didDetach() and in
        // the destructor.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    }

    void setUpMethodAndBody() {
        const std::string& method = hopMethod;
        if (method == "HEAD") {
            // Curl then sends HEAD and waits for no body. The return leaves uploadTotal at -1, so
            // no upload is reported.
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            return;
        }
        const bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH";
        if (!hopSendsBody) {
            // A POST redirected to a GET leaves its old total behind; -1 stops upload reports for
            // this hop.
            uploadTotal = -1;
            if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            return;
        }
        if (request.HTTPBodyStream()) {
            bodyStream = request.HTTPBodyStream();
            uploadTotal = bodyLength;
            // Curl's POST handling carries the body for every method; the last line of this
            // function puts the real method name in its place.
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            // A known size, so curl sends exactly that "Content-Length" and no chunked coding.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(bodyLength));
            // The transfer holds the stream through its request, so a strong reference in the
            // handler would be a cycle.
            std::weak_ptr<Transfer> weak = weak_from_this();
            bodyStream->setBytesAvailableHandler([weak] {
                // Runs on the writing thread. Only if read() had paused is the loading thread
                // asked to go on, so most writes to a busy upload cost one exchange.
                if (auto transfer = weak.lock(); transfer && transfer->readPaused.exchange(false)) {
                    CurlLoadingThread::shared().service(transfer);
                }
            });
        } else if (!request.HTTPBody().empty() || bodyMethod) {
            uploadTotal = static_cast<std::int64_t>(request.HTTPBody().size());
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.HTTPBody().size()));
            // Curl does not copy these bytes. They belong to request, which is const and lives as
            // long as the transfer.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.HTTPBody().data());
        } else if (method == "GET") {
            // A GET without a body is what curl does by default.
            return;
        }
        // Names PUT and PATCH, a GET that carries a body, and methods without one such as DELETE.
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // --- The loading thread. -------------------------------------------------------------------

    void* easyHandle() const override { return easy; }
    bool isCancelled() const override { return cancelled; }

    void service() override {
        // Resumes both directions at once. A direction that is still not ready pauses itself
        // again, since body() and read() repeat their checks when curl calls them. The handle is
        // null between hops.
        if (easy) curl_easy_pause(easy, CURLPAUSE_CONT);
    }

    void afterPerform() override {
        // Hand over what arrived when the delegate has nothing left to do; while it is busy the
        // piece grows, up to kDataPieceSize.
        if (!piece.empty() && bytesInFlight == 0) flushPiece();
    }

    // Runs after the handle has left the multi but before didDetach() frees it, so the getinfo
    // calls below it still work.
    void didComplete(int code) override {
        if (cancelled) return;
        // The redirect's own answer has to end well first; if the connection breaks while it is
        // read, the load fails like any other.
        if (code == CURLE_OK && redirecting) return prepareRedirect();
        if (code == CURLE_OK) {
            // An empty file gives no body callback, so its response has not been announced yet.
            if (!responseDelivered) deliverResponseOfLocalFile();
            flushPiece();
            post({[](URLConnectionDelegate& d, URLConnection& c) {
                      d.connectionDidFinishLoading(c);
                  },
                  0, true});
            return;
        }
        // What arrived before the error still goes to the delegate, ahead of the failure.
        flushPiece();
        if (bodyExhausted) {
            return fail(PlatformError(kURLErrorDomain, kURLErrorRequestBodyStreamExhausted,
                                      "The request body stream was exhausted.", request.URL()));
        }
        fail(errorForCurlCode(code, errorBuffer, effectiveURL()));
    }

    void didDetach() override {
        if (easy) curl_easy_cleanup(easy);
        // Null makes isolated late calls harmless: the loading thread finds no task under it, and
        // the destructor does not free the handle twice.
        easy = nullptr;
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
        if (hopPending && !cancelled) {
            hopPending = false;
            // Returns before the close below, so a stream is closed only when no further hop
            // follows. The flag is cleared first, because the next hop ends in this method too.
            return beginHop();
        }
        if (bodyStream) bodyStream->close();
    }

    // The answer just read was a redirect: where it leads, and with which method and body, as
    // the platform's loader goes (303, and 301 or 302 after a POST, go on as GET without a
    // body; 307 and 308 keep both). The hop itself starts once curl has let go of this handle.
    void prepareRedirect() {
        char* target = nullptr;
        // With curl's own following off, this is the absolute URL it would have gone to, so a
        // relative "Location" is already resolved. The text belongs to the handle and is copied
        // before that is freed.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
        const std::string from = effectiveURL();
        const std::string next = target ? target : "";
        const auto url = URL::URLWithString(next);
        const std::string scheme =
            url && url->scheme() ? lowercaseString(*url->scheme()) : std::string();
        // A server may send the load to HTTP or HTTPS only; a redirect to a file or any other
        // scheme ends as an unsupported URL.
        if (scheme != "http" && scheme != "https") {
            return fail(PlatformError(kURLErrorDomain, kURLErrorUnsupportedURL, "unsupported URL",
                                      next.empty() ? from : next));
        }
        // Counted before the test, so exactly kMaximumRedirects hops are followed and the next one
        // fails.
        if (++redirects > kMaximumRedirects) {
            return fail(PlatformError(kURLErrorDomain, kURLErrorHTTPTooManyRedirects,
                                      "too many HTTP redirects", from));
        }
        // A POST answered with 302 goes on as GET, a PUT answered with 302 stays a PUT and sends
        // its body bytes again, and a HEAD stays a HEAD even after 303.
        const bool toGet = (blockStatus == 303 && hopMethod != "HEAD") ||
                           ((blockStatus == 301 || blockStatus == 302) && hopMethod == "POST");
        if (toGet) {
            hopMethod = "GET";
            hopSendsBody = false;
        } else if (hopSendsBody && request.HTTPBodyStream()) {
            // A streamed body is read once; it cannot go to a second server.
            return fail(PlatformError(kURLErrorDomain, kURLErrorRequestBodyStreamExhausted,
                                      "The request body stream was exhausted.", from));
        }
        hopURL = next;
        // The state of the finished hop is cleared for the next one. Left set, this flag would
        // make body() throw away the final answer's bytes.
        redirecting = false;
        blockFields.clear();
        blockStatus = 0;
        cookieHeader.clear();
        errorBuffer[0] = '\0';
        // Acted on in didDetach(), which the loading thread calls right after didComplete().
        hopPending = true;
    }

    std::string effectiveURL() const {
        if (localFile >= 0) return request.URL();  // not the descriptor curl was given
        char* url = nullptr;
        if (easy && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            return url;
        return hopURL;
    }

    void flushPiece() {
        if (piece.empty()) return;
        const std::size_t bytes = piece.size();
        // Counted before post(), since the event may be delivered on another thread at once;
        // counted afterwards, the release could come first and take the unsigned count below zero.
        bytesInFlight += bytes;
        // Shared because std::function needs a copyable callable; copies of the event then share
        // the bytes.
        auto data = std::make_shared<QRLData>(std::move(piece));
        piece = QRLData();
        post({[data](URLConnectionDelegate& d, URLConnection& c) {
                  d.connectionDidReceiveData(c, *data);
              },
              bytes});
    }

    void deliverResponse(URLResponse response) {
        // Publishes the final count first: publishUploaded() does nothing once responseDelivered
        // is set, and a quick answer may come before the last progress callback.
        if (uploadTotal >= 0) {
            curl_off_t sent = 0;
            if (curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK)
                publishUploaded(sent);
        }
        responseDelivered = true;
        {
            std::lock_guard lock(mutex);
            currentURL = response.URL();
        }
        post({[response = std::move(response)](URLConnectionDelegate& d, URLConnection& c) {
            d.connectionDidReceiveResponse(c, response);
        }});
    }

    void deliverResponseOfLocalFile() {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const std::string url = effectiveURL();
        std::optional<std::string> mimeType;
        if (const auto parsed = URL::URLWithString(url)) {
            const std::string name = parsed->lastPathComponent();
            // Only the last extension counts: "a.tar.gz" is looked up as "gz". Without a dot, or
            // with an unknown extension, the response has no MIME type.
            const auto dot = name.rfind('.');
            if (dot != std::string::npos) {
                const auto registry = MimeTypes::shared();
                if (const auto id = registry->preferredIdentifierForExtension(name.substr(dot + 1)))
                    mimeType = registry->preferredMIMETypeForIdentifier(*id);
            }
        }
        deliverResponse(
            URLResponse::responseWithURL(url, std::move(mimeType), length >= 0 ? length : -1));
    }

    void publishUploaded(std::int64_t total) {
        // Only a rise counts, so a body of the same size sent again after a 307 is not reported
        // twice.
        if (responseDelivered || total <= uploaded.load()) return;
        uploaded.store(total);
        if (sentEventPending.exchange(true)) return;  // the queued report will read the new total
        // The plain this holds, because the block that runs drain() keeps the transfer alive.
        post({[this](URLConnectionDelegate& d, URLConnection& c) {
            // Cleared before the total is read, so a total stored later queues a new report and is
            // not lost. If 100 and then 300 are published before this runs, one report says 300
            // more; a later 500 says 200 more.
            sentEventPending.store(false);
            const std::int64_t now = uploaded.load();
            if (now <= reportedUploaded) return;
            const std::int64_t delta = now - reportedUploaded;
            reportedUploaded = now;
            d.connectionDidSendBodyData(c, delta, now, uploadTotal);
        }});
    }

    void header(std::string_view line) {
        if (responseDelivered || isFile) return;  // trailers after the body; a file has none
        line = trim(line);
        if (line.starts_with("HTTP/")) {
            // Several blocks may come in one transfer, such as a 100 before the 200; each status
            // line starts afresh.
            blockFields.clear();
            blockStatus = 0;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // "HTTP/1.1 404 Not Found" and "HTTP/2 404" both give 404, as the three characters
                // after the first space are read.
                const auto code = line.substr(space + 1, 3);
                std::from_chars(code.data(), code.data() + code.size(), blockStatus);
            }
            return;
        }
        // The empty line that ends a block is what triggers the response or the redirect.
        if (line.empty()) return endOfHeaderBlock();
        if ((line.front() == ' ' || line.front() == '\t') && !blockFields.empty()) {
            blockFields.back().second += " " + std::string(trim(line));
            return;
        }
        // Only the first colon splits, so a value may contain others, as a URL does.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        blockFields.emplace_back(std::string(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
    }

    void endOfHeaderBlock() {
        const std::string url = effectiveURL();
        // Done before the status is looked at, so cookies set by a redirect are stored by the time
        // the next hop asks for its own. Each field stays a separate value.
        if (request.HTTPShouldHandleCookies()) {
            std::vector<std::string> setCookies;
            for (const auto& [name, value] : blockFields) {
                if (equalsIgnoringASCIICase(name, "Set-Cookie")) setCookies.push_back(value);
            }
            if (!setCookies.empty())
                CookieStore::shared()->setCookiesFromResponse(url, std::move(setCookies));
        }
        // The final answer follows in a block of its own.
        if (blockStatus >= 100 && blockStatus < 200) return;  // an interim answer
        const bool redirect = blockStatus == 301 || blockStatus == 302 || blockStatus == 303 ||
                              blockStatus == 307 || blockStatus == 308;
        // A redirect status without this field leads nowhere and is delivered as an ordinary
        // response.
        const bool hasLocation =
            std::any_of(blockFields.begin(), blockFields.end(),
                        [](const auto& f) { return equalsIgnoringASCIICase(f.first, "Location"); });
        if (redirect && hasLocation) {
            redirecting = true;  // followed once this answer ends; its body is not the body
            return;
        }
        deliverResponse(URLResponse::HTTPResponseWithURL(url, blockStatus, std::move(blockFields)));
        blockFields.clear();
    }

    std::size_t body(const char* bytes, std::size_t length) {
        // Taking fewer bytes than offered makes curl end the transfer.
        if (cancelled) return 0;
        // The whole length is claimed so that curl reads the redirect's body to its end while the
        // bytes are dropped.
        if (redirecting) return length;
        // An HTTP response was delivered at the end of its headers, so this serves local files.
        if (!responseDelivered) deliverResponseOfLocalFile();
        // The limit is tested before the new bytes are added, so one write may go past it. On a
        // pause curl keeps these bytes and offers them again after service(), so they must not be
        // stored here.
        if (bytesInFlight + piece.size() >= kMaxBytesInFlight) {
            writePaused = true;
            // The delegate may have caught up just now; then its release found no pause to end.
            if (bytesInFlight + piece.size() >= kMaxBytesInFlight) return CURL_WRITEFUNC_PAUSE;
        }
        // Room for a piece just short of kDataPieceSize plus one more write, so that filling it
        // does not reallocate.
        if (piece.capacity() == 0) piece.reserve(kDataPieceSize + kReceiveBufferSize);
        piece.insert(piece.end(), bytes, bytes + length);
        if (piece.size() >= kDataPieceSize) flushPiece();
        return length;
    }

    std::size_t read(char* buffer, std::size_t length) {
        if (cancelled) return CURL_READFUNC_ABORT;
        auto* out = reinterpret_cast<std::uint8_t*>(buffer);
        long got = bodyStream->read(out, length);
        if (got == ReadStream::kWouldBlock) {
            readPaused = true;
            // The writer may have written just now; then its handler found no pause to end.
            got = bodyStream->read(out, length);
            if (got == ReadStream::kWouldBlock) return CURL_READFUNC_PAUSE;
        }
        // The stream was closed under the upload, by cancel() or by its owner.
        if (got < 0) {
            bodyExhausted = true;
            return CURL_READFUNC_ABORT;
        }
        // The stream ended before the promised length: with a "Content-Length" of 100 and 60 bytes
        // read, the server would wait for 40 more. With no known length, zero is the normal end of
        // the body.
        if (got == 0 && bodyLength >= 0 && bodyRead < bodyLength) {
            bodyExhausted = true;
            return CURL_READFUNC_ABORT;
        }
        bodyRead += got;
        return static_cast<std::size_t>(got);
    }

    static std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* data) {
        static_cast<Transfer*>(data)->header(std::string_view(buffer, size * count));
        return size * count;
    }
    static std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* data) {
        return static_cast<Transfer*>(data)->body(buffer, size * count);
    }
    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* data) {
        return static_cast<Transfer*>(data)->read(buffer, size * count);
    }
    static int onProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadedNow) {
        auto* transfer = static_cast<Transfer*>(data);
        // A value other than zero makes curl abort, which also stops a cancelled transfer that is
        // neither sending nor receiving.
        if (transfer->cancelled) return 1;
        if (transfer->uploadTotal >= 0) transfer->publishUploaded(uploadedNow);
        return 0;
    }

    // --- Any thread. ---------------------------------------------------------------------------

    void cancel() {
        // The flag goes first, so that from here on post() refuses events and the pending steps of
        // a hop give up. Later calls return at once.
        if (cancelled.exchange(true)) return;
        std::shared_ptr<URLConnectionDelegate> releasedDelegate;
        std::shared_ptr<URLConnection> releasedSelf;
        std::deque<Event> dropped;
        {
            std::lock_guard lock(mutex);
            // Moved out under the lock but destroyed after it: a dropped challenge answers from
            // its destructor, and the last release of the connection or delegate may run other
            // code.
            releasedDelegate = std::move(delegate);
            releasedSelf = std::move(self);
            dropped.swap(events);
        }
        for (const auto& event : dropped) {
            if (event.bytes) bytesInFlight -= event.bytes;
        }
        // Lets a writer blocked on a full buffer fail now; it need not wait for the loading thread
        // to detach the task.
        if (request.HTTPBodyStream()) request.HTTPBodyStream()->close();
        // If the task was added, it is detached without a completion; otherwise the command has no
        // effect.
        CurlLoadingThread::shared().remove(shared_from_this());
        // The delegate and the connection may go here, on the caller's thread, once the caller
        // lets go of them.
    }
};

URLConnection::URLConnection(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

URLConnection::~URLConnection() = default;

std::shared_ptr<URLConnection> URLConnection::initWithRequest(
    MutableURLRequest request, std::shared_ptr<URLConnectionDelegate> delegate,
    bool startImmediately) {
    std::shared_ptr<URLConnection> connection(
        new URLConnection(std::make_shared<Transfer>(std::move(request), std::move(delegate))));
    // Starting here fixes the queue to the shared one, since setDelegateQueue() has no effect
    // after the start.
    if (startImmediately) connection->start();
    return connection;
}

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(
    MutableURLRequest request, std::shared_ptr<URLConnectionDelegate> delegate,
    std::shared_ptr<OperationQueue> delegateQueue) {
    // Created unstarted so that the queue can be set first.
    auto connection = initWithRequest(std::move(request), std::move(delegate), false);
    connection->setDelegateQueue(std::move(delegateQueue));
    connection->start();
    return connection;
}

void URLConnection::setDelegateQueue(std::shared_ptr<OperationQueue> queue) {
    std::lock_guard lock(transfer_->mutex);
    // A null queue given before the start means the shared one, which start() fills in.
    if (!transfer_->started) transfer_->queue = std::move(queue);
}

void URLConnection::start() {
    // Needs the connection to be owned by a shared_ptr already, so it cannot be called from a
    // constructor.
    transfer_->start(shared_from_this());
}

void URLConnection::cancel() {
    transfer_->cancel();
}

bool URLConnection::isCancelled() const {
    return transfer_->cancelled;
}

const MutableURLRequest& URLConnection::originalRequest() const {
    return transfer_->request;
}

MutableURLRequest URLConnection::currentRequest() const {
    // The copy needs no lock, as the stored request never changes; only the URL does. Before the
    // start currentURL is empty and the original URL stays.
    MutableURLRequest request = transfer_->request;
    std::lock_guard lock(transfer_->mutex);
    if (!transfer_->currentURL.empty()) request.setURL(transfer_->currentURL);
    return request;
}

void URLConnection::performOnDelegateQueue(std::function<void()> task) {
    // Takes its turn among the delegate's events, so it runs after those already posted. Once the
    // connection was cancelled or has ended, the task is dropped without running.
    transfer_->post({[task = std::move(task)](URLConnectionDelegate&, URLConnection&) { task(); }});
}

}  // namespace Platform
