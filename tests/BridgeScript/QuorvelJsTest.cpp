// The bridge script as the native side meets it, run in JavaScriptCore through JscWebView.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Testing/JscWebView.h"
#include "Platform/Testing/LogCapture.h"
#include "Platform/Testing/ManualMainQueue.h"

namespace {

using Platform::JSONSerialization;
using Platform::Testing::JscWebView;
using Platform::Testing::LogCapture;
using Platform::Testing::ScopedManualMainQueue;

// Letters, digits, ".", "_" and "-", one to 100 of them: what the native side accepts.
bool isValidCallbackId(const std::string& id) {
    if (id.empty() || id.size() > 100) return false;
    // The unsigned type matters: std::isalnum has undefined behaviour for negative values, which
    // the bytes of a non-ASCII character become where char is signed.
    for (unsigned char c : id) {
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

// Gives the queued commands as JSON text and empties the queue; the result is empty text when
// nothing is queued. It spells out the full path to the module so that it also works in a view
// without the page helpers.
const char* const kFetch = "quorvel.require('quorvel/exec').nativeFetchMessages()";

// Page helpers: recorder(tag) gives a callback that records its arguments in `calls`, with
// byte buffers written as "buffer:<bytes>".
const char* const kPageHelpers = R"(
    var exec = quorvel.require('quorvel/exec');
    var calls = [];
    function describe(v) { return v instanceof ArrayBuffer ? 'buffer:' + Array.from(new Uint8Array(v)).join('.') : v; }
    function recorder(tag) {
        return function () { calls.push([tag].concat(Array.prototype.map.call(arguments, describe))); };
    }
)";

// Turns "%5B" into "[" and copies everything else. A "%" with fewer than two characters after it
// is copied as it stands; otherwise hexadecimal digits are expected, because std::stoi throws when
// it finds none. The result is built byte by byte, so UTF-8 text comes out whole.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The test plays the native side. Work the page puts off until later runs only in
// mainQueue->runUntilIdle(), so each test decides when a burst of calls ends. Until a test
// replaces the handler, every navigation the page attempts is recorded in signals and refused.
class QuorvelJs : public ::testing::Test {
  protected:
    QuorvelJs() {
        view.onNavigation = [this](const std::string& url) {
            signals.push_back(url);
            return false;  // as the controller does for every bridge signal
        };
        // These globals exist in this view alone. A test that makes a second JscWebView has to
        // write quorvel.exec and register its own callbacks.
        view.evaluate(kPageHelpers);
    }

    std::string js(const std::string& script) { return view.evaluate(script); }
    std::string fetch() { return view.evaluate(kFetch); }
    // The message is pasted in as JavaScript source, not as a string, so a text needs its own
    // quotes: "\"m\"" delivers m. The return value is the batch of calls the page made while its
    // callback ran, or empty text when it made none.
    std::string nativeCallback(const std::string& id, int status, const std::string& message,
                               bool keep) {
        return view.evaluate(
            QRLFormat("quorvel.require('quorvel/exec').nativeCallback('%@',%d,%@,%d)", id, status,
                      message, keep));
    }
    // Uses EXPECT because ASSERT needs a function that returns void. On bad JSON the failure is
    // recorded and a default value is returned.
    static QRLValue parse(const std::string& text) {
        auto value = JSONSerialization::read(text, false);
        EXPECT_TRUE(value) << text;
        return value ? *value : QRLValue();
    }
    // Queues one call with recording callbacks and gives its callback id.
    std::string queueCall() {
        // The id is read from the first command of the batch, so the queue must be empty
        // beforehand or it would belong to an older call. The fetch removes the command, but its
        // signal may still be waiting in the main queue.
        js("exec(recorder('ok'), recorder('err'), 'Service', 'action', [])");
        QRLValue batch = parse(fetch());
        return batch.at(0).at(0).get<std::string>();
    }

    // Declared first, so the manual queue is in place before the view is constructed and is
    // removed only after the view is gone.
    ScopedManualMainQueue mainQueue;
    LogCapture log;
    JscWebView view;
    std::vector<std::string> signals;
};

TEST_F(QuorvelJs, ExecQueuesCommandsAndSignalsOncePerBurst) {
    std::vector<std::string> fetched;  // by the decision, as the controller does
    // Replaces the fixture's handler with one that fetches during the decision, so fetched[i] is
    // the batch that signals[i] announced.
    view.onNavigation = [&](const std::string& url) {
        signals.push_back(url);
        fetched.push_back(fetch());
        return false;
    };
    js("exec(recorder('ok'), recorder('err'), 'Echo', 'echo', ['a', 1, null, {k: [true]}]);"
       "exec(null, null, 'Echo', 'quiet', []);"
       "exec(recorder('ok'), null, 'Other', 'go');");
    EXPECT_TRUE(signals.empty()) << "the decision comes after the script";
    mainQueue->runUntilIdle();
    EXPECT_EQ(signals, std::vector<std::string>{"vex://ready"});

    ASSERT_EQ(fetched.size(), 1u);
    // A batch is a list of commands, each a list of four: callback id, service, action and
    // arguments. The other tests rely on these positions.
    QRLValue batch = parse(fetched[0]);
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].at(1), "Echo");
    EXPECT_EQ(batch[0].at(2), "echo");
    EXPECT_EQ(batch[0].at(3), parse(R"(["a",1,null,{"k":[true]}])"));
    EXPECT_EQ(batch[1].at(2), "quiet");
    EXPECT_EQ(batch[2].at(3), QRLValue::array());  // absent arguments are an empty list
    std::set<std::string> ids;
    for (const auto& command : batch) {
        ASSERT_EQ(command.size(), 4u);
        ASSERT_TRUE(command[0].is_string());  // also for the call without callbacks
        ids.insert(command[0].get<std::string>());
    }
    // A set drops duplicates, so a size of 3 proves the ids differ, including the one for the call
    // without callbacks.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(fetch(), "") << "fetching empties the queue";

    // The next burst signals again, through the same frame.
    js("exec(null, null, 'Echo', 'again', [])");
    // Two separate scripts still make one burst, because the main queue does not run between them.
    // The result is one more signal and a batch of two.
    js("exec(null, null, 'Echo', 'andAgain', [])");
    mainQueue->runUntilIdle();
    EXPECT_EQ(signals, (std::vector<std::string>{"vex://ready", "vex://ready"}));
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(parse(fetched[1]).size(), 2u);
    // The body holds a single child after two signals: the frame is kept and used again instead of
    // a new one being added each time.
    EXPECT_EQ(js("document.body.childNodes.length"), "1");
}

TEST_F(QuorvelJs, CallbackIdsUseOnlyTheAllowedCharactersAndAtMost100) {
    // All but the first would break the id rule if copied into the id: one has spaces, a slash and
    // quotes, one is 300 characters long against a limit of 100, and one holds an accented letter,
    // a quote and a backslash.
    const std::string services[] = {"Camera", "in app/browser 'x'", std::string(300, 'S'),
                                    "\u00e9\"\\"};
    for (const auto& service : services) {
        auto literal = JSONSerialization::write(QRLValue::array({service}),
                                                JSONSerialization::Layout::Compact);
        // The name is written as a one-element list and then loses its brackets: ["Camera"] has
        // ten characters, and the eight from the second on are "Camera" with its quotes. This
        // leaves the escaping to the JSON writer, so any name becomes a valid script literal.
        js("exec(recorder('ok'), null, " + literal->substr(1, literal->size() - 2) + ", 'a', [])");
    }
    QRLValue batch = parse(fetch());
    ASSERT_EQ(batch.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(batch[i].at(1), services[i]) << "the service name itself travels unchanged";
        EXPECT_TRUE(isValidCallbackId(batch[i].at(0).get<std::string>())) << batch[i].at(0);
    }
}

TEST_F(QuorvelJs, NativeCallbackDeliversByStatusAndKeepsTheCallbackOnlyWhenAsked) {
    // Status 1 calls the success callback, 0 calls neither, and each other number tried calls the
    // error callback. Keeping is independent of that: status 0 without keep fires nothing, yet the
    // callback is dropped.
    struct Case {
        int status;
        bool keep;
        const char* calls;  // what the first result does
        bool kept;
    } cases[] = {
        {1, false, R"([["ok","m"]])", false},
        {1, true, R"([["ok","m"]])", true},
        {9, false, R"([["err","m"]])", false},
        {7, true, R"([["err","m"]])", true},
        {42, false, R"([["err","m"]])", false},  // a plugin's own status is a failure
        {0, true, "[]", true},                   // no result: nothing fires
        {0, false, "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " keep " << c.keep);
        // A new id for each case, so that a callback left over from one case cannot answer for the
        // next.
        std::string id = queueCall();
        js("calls = []");
        EXPECT_EQ(nativeCallback(id, c.status, "\"m\"", c.keep), "");
        EXPECT_EQ(view.evaluateJSON("calls"), c.calls);
        js("calls = []");
        // A probe for whether the callback is still registered. With {7, true} the first result
        // gives ["err","m"] and this one ["ok","later"]; with {9, false} this one gives nothing.
        // It passes keep as false, so it also clears up.
        nativeCallback(id, 1, "\"later\"", false);
        EXPECT_EQ(view.evaluateJSON("calls"), c.kept ? R"([["ok","later"]])" : "[]");
    }
    // A message that could not be written reaches the page as null; an unknown id is ignored.
    std::string id = queueCall();
    js("calls = []");
    // As script, "(null)" is just null in parentheses, so the call still parses and the callback
    // receives null.
    nativeCallback(id, 1, "(null)", false);
    nativeCallback("Unknown1", 1, "null", false);
    EXPECT_EQ(view.evaluateJSON("calls"), R"([["ok",null]])");
    EXPECT_FALSE(view.lastException());
}

TEST_F(QuorvelJs, ByteBufferArgumentsTravelAsBase64) {
    // Views must send only the bytes they cover: the subarray gives 1 and 2, not the four bytes of
    // its buffer. The 16-bit values travel in memory order, so on a little-endian machine 0x0102,
    // 0x0304 becomes 02 01 04 03, which is "AgEEAw==".
    js(R"(exec(null, null, 'S', 'a', [
        new Uint8Array([1, 2, 3]).buffer,
        new Uint16Array([0x0102, 0x0304]),
        new Uint8Array([9, 1, 2, 9]).subarray(1, 3),
        new ArrayBuffer(0),
        new DataView(new Uint8Array([255]).buffer),
        {nested: new Uint8Array([1])},
        'text']))");
    QRLValue args = parse(fetch()).at(0).at(3);
    auto buffer = [](const char* data) {
        return QRLValue{{"QRLType", "ArrayBuffer"}, {"data", data}};
    };
    // Only buffers that are arguments themselves are wrapped. The one nested in an object goes
    // through plain JSON and becomes {"0":1}.
    EXPECT_EQ(args, QRLValue::array({buffer("AQID"), buffer("AgEEAw=="), buffer("AQI="), buffer(""),
                                     buffer("/w=="), parse(R"({"nested":{"0":1}})"), "text"}));
}

TEST_F(QuorvelJs, Base64CodecFollowsTheNativeRules) {
    // The two helpers treat a string as bytes, one character code each, so the expected values
    // below can be written as readable text.
    js(R"(var b64 = quorvel.require('quorvel/base64');
          function enc(s) { return b64.fromArrayBuffer(new Uint8Array(Array.from(s, function (c) { return c.charCodeAt(0); }))); }
          function dec(t) { return String.fromCharCode.apply(null, new Uint8Array(b64.toArrayBuffer(t))); })");
    // Lengths 0 to 6 cover every remainder of a division by three: one byte over gives "==", two
    // over give "=", and a full group has no padding.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(js(QRLFormat("enc('%@')", plain)), encoded);
        EXPECT_EQ(js(QRLFormat("dec('%@')", encoded)), plain);
    }
    // Decoding skips whatever is not an alphabet symbol and keeps every complete group.
    const std::pair<const char*, const char*> lenient[] = {{"Zm9v YmFy\\n", "foobar"},
                                                           {"Zm9v===", "foo"},
                                                           {"Zm9vYg", "foob"},
                                                           {"Z", ""},
                                                           {"Zg", "f"},
                                                           {"Zm-9_v", "foo"},
                                                           {"Zm9v\\u00e9", "foo"},
                                                           {"====", ""}};
    // "Zm9vYg" is one full group plus two symbols; their 12 bits hold one whole byte, so "foob"
    // comes out. "Z" holds only 6 bits and gives nothing. In "Zm-9_v" the "-" and "_" are skipped,
    // not read as symbols of the URL variant.
    for (const auto& [encoded, plain] : lenient)
        EXPECT_EQ(js(QRLFormat("dec('%@')", encoded)), plain) << encoded;
    // A large buffer of every byte value survives the round trip.
    EXPECT_EQ(js(R"((function () {
        var bytes = new Uint8Array(256 * 1024);
        for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;
        var text = b64.fromArrayBuffer(bytes);
        var back = new Uint8Array(b64.toArrayBuffer(text));
        if (text.length !== 4 * Math.ceil(bytes.length / 3) || /[^A-Za-z0-9+\/=]/.test(text)) return 'bad text';
        if (back.length !== bytes.length) return 'bad length ' + back.length;
        for (var j = 0; j < bytes.length; j++) if (back[j] !== bytes[j]) return 'differs at ' + j;
        return 'same';
    })())"),
              "same");
}

TEST_F(QuorvelJs, ResultMessagesAreDecodedBackIntoBuffersAndParts) {
    std::string id = queueCall();
    js("calls = []");
    // The first three results ask to keep the callback, so that one id can serve all four
    // deliveries.
    nativeCallback(id, 1, R"({"QRLType":"ArrayBuffer","data":"AQID"})", true);
    // Each part becomes an argument of its own, so the callback is called once with four
    // arguments, and a buffer among the parts is decoded as well.
    nativeCallback(
        id, 1,
        R"({"QRLType":"MultiPart","messages":["a",{"QRLType":"ArrayBuffer","data":"/w=="},3,null]})",
        true);
    // Decoding applies to the error callback too, and a buffer without bytes arrives as a buffer,
    // not as null.
    nativeCallback(id, 9, R"({"QRLType":"ArrayBuffer","data":""})", true);
    // An object with an unknown QRLType is passed on unchanged, though its data would decode.
    nativeCallback(id, 1, R"({"QRLType":"Other","data":"AQID"})", false);
    EXPECT_EQ(
        view.evaluateJSON("calls"),
        R"([["ok","buffer:1.2.3"],["ok","a","buffer:255",3,null],["err","buffer:"],["ok",{"QRLType":"Other","data":"AQID"}]])");
}

TEST_F(QuorvelJs, CallsMadeWhileTheNativeSideEvaluatesTravelInItsReturnValue) {
    js(R"(exec(function () {
              exec(null, null, 'Follow', 'one', []);
              exec(null, null, 'Follow', 'two', []);
          }, null, 'First', 'go', []);
          document.addEventListener('resume', function () { exec(null, null, 'Follow', 'resumed', []); });)");
    // Lets the signal of the first call out now, so that a second one at the end could only come
    // from the calls made during an evaluation.
    mainQueue->runUntilIdle();
    ASSERT_EQ(signals.size(), 1u);
    std::string id = parse(fetch()).at(0).at(0).get<std::string>();

    // The callback's two calls come back in the order they were made, as the result of the very
    // evaluation that ran it.
    QRLValue returned = parse(nativeCallback(id, 1, "null", false));
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[0].at(2), "one");
    EXPECT_EQ(returned[1].at(2), "two");
    QRLValue resumed =
        parse(js("quorvel.require('quorvel/"
                 "exec').nativeEvalAndFetch(function(){quorvel.fireDocumentEvent('resume');})"));
    EXPECT_EQ(resumed.at(0).at(2), "resumed");
    // Gives a wrongly scheduled signal the chance to appear. The empty fetch after it shows that
    // the returned calls were not also left in the queue, where they would be carried out twice.
    mainQueue->runUntilIdle();
    EXPECT_EQ(signals.size(), 1u) << "no signal for calls the evaluation carried";
    EXPECT_EQ(fetch(), "");
}

TEST_F(QuorvelJs, PageCodeThatThrowsStillGivesTheBatch) {
    // An ordinary callback registered before the failures; it is used at the end to show that they
    // did not disturb it.
    std::string id = queueCall();
    js("calls = []");
    // The callback queues a call before it throws, so the test can see whether that call is lost
    // with the exception.
    js("exec(function () { exec(null, null, 'Next', 'fromCallback', []); throw new Error('page "
       "bug'); }, null, 'S', 'a', [])");
    mainQueue->runUntilIdle();
    // Drops the signals caused by the setup, so the last check counts only the call made after the
    // failures.
    signals.clear();
    std::string throwingId = parse(fetch()).at(0).at(0).get<std::string>();

    EXPECT_EQ(parse(nativeCallback(throwingId, 1, "1", false)).at(0).at(2), "fromCallback");
    // The error is reported on the console with the callback's id, which is how a page's author
    // can find the call concerned.
    EXPECT_EQ(
        log.countContaining("console.error: Error in callback " + throwingId + ": Error: page bug"),
        1u);
    // Reading a property of null raises a TypeError after the call was queued. This checks the
    // other entry point, nativeEvalAndFetch, in the same way.
    EXPECT_EQ(parse(js("exec.nativeEvalAndFetch(function(){ exec(null, null, 'Next', 'fromScript', "
                       "[]); null.x; })"))
                  .at(0)
                  .at(2),
              "fromScript");
    EXPECT_EQ(log.countContaining("console.error: Error in a native script: TypeError"), 1u);
    EXPECT_FALSE(view.lastException()) << "nothing escapes to the native side";

    // The bridge is still in order: other callbacks work and the next call outside signals.
    nativeCallback(id, 1, "\"fine\"", false);
    EXPECT_EQ(view.evaluateJSON("calls"), R"([["ok","fine"]])");
    // If the bridge still behaved as though a native evaluation were running, this call would wait
    // for a return value that never comes, and no signal would appear.
    js("exec(null, null, 'S', 'after', [])");
    mainQueue->runUntilIdle();
    EXPECT_EQ(signals, std::vector<std::string>{"vex://ready"});
}

TEST_F(QuorvelJs, BadCallsThrowAndQueueNothing) {
    // In order: arguments that are not a list, an empty service, a missing action, a callback that
    // is not a function, and an argument that refers to itself and so cannot be written as JSON.
    const char* calls[] = {
        "exec(null, null, 'S', 'a', 'not a list')",
        "exec(null, null, '', 'a', [])",
        "exec(null, null, 'S', undefined, [])",
        "exec('not a function', null, 'S', 'a', [])",
        "var cycle = {}; cycle.self = cycle; exec(recorder('ok'), null, 'S', 'a', [cycle])",
    };
    for (const char* call : calls) {
        js(call);
        ASSERT_TRUE(view.lastException()) << call;
        EXPECT_NE(view.lastException()->find("Error"), std::string::npos) << *view.lastException();
    }
    // Both paths are checked: a refused call must neither stay in the queue nor leave a signal
    // scheduled.
    mainQueue->runUntilIdle();
    EXPECT_EQ(fetch(), "");
    EXPECT_TRUE(signals.empty());
}

TEST_F(QuorvelJs, DeviceReadyFiresOnceAndIsSticky) {
    js("var ready = 0; document.addEventListener('deviceready', function () { ready++; });");
    EXPECT_EQ(js("ready"), "0") << "not while the page's own scripts still run";
    mainQueue->runUntilIdle();
    EXPECT_EQ(js("ready"), "1");

    // Later listeners run at once, the open-URL hand-over among them; the early one not again.
    js("var late = ''; document.addEventListener('deviceready', function (e) { late = e.type; });");
    // No main queue run is needed in between: the listener is called while it is being added.
    EXPECT_EQ(js("late"), "deviceready");
    js("var opened = ''; function handleOpenURL(url) { opened = url; }");
    js("document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
       "'function') { handleOpenURL(\"myapp://x\");}});");
    EXPECT_EQ(js("opened"), "myapp://x");
    js("var resumed = 0; document.addEventListener('resume', function () { resumed++; });");
    EXPECT_EQ(js("ready + ' ' + resumed"), "1 0") << "other events are not sticky";

    // A document still loading: "deviceready" waits for DOMContentLoaded.
    JscWebView::Options options;
    // This second view has its own page, whose document starts in the loading state. The test then
    // moves it on by hand, as a browser would.
    options.readyState = "loading";
    JscWebView loading(options);
    loading.evaluate(
        "var ready = 0; document.addEventListener('deviceready', function () { ready++; });");
    // Running the queue is enough for a loaded document, but here it must not fire the event
    // early.
    mainQueue->runUntilIdle();
    EXPECT_EQ(loading.evaluate("ready"), "0");
    loading.evaluate(
        "document.readyState = 'interactive'; document.dispatchEvent(new "
        "Event('DOMContentLoaded'))");
    // The event fires during the dispatch of DOMContentLoaded itself, without another run of the
    // queue.
    EXPECT_EQ(loading.evaluate("ready"), "1");
}

TEST_F(QuorvelJs, DocumentAndWindowEventsCarryTheirData) {
    // The window also listens for "resume" so that the expected list can show its absence:
    // document events are not passed on to the window.
    js(R"(var seen = [];
          document.addEventListener('resume', function (e) { seen.push('document ' + e.type + ' ' + e.extra); });
          document.addEventListener('pause', function (e) { seen.push('document ' + e.type); });
          window.addEventListener('native.keyboardshow', function (e) { seen.push('window ' + e.type + ' ' + e.keyboardHeight); });
          window.addEventListener('resume', function () { seen.push('window resume'); });)");
    js("quorvel.fireDocumentEvent('resume');");
    js("quorvel.fireDocumentEvent('pause', null, true);");
    js("quorvel.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 216 }); ");
    // The data's fields are copied to the event, but its "type" must not replace the real one. The
    // listener still sees "resume", with extra set to "x"; the first "resume" carried no data, so
    // its extra was undefined.
    js("quorvel.fireDocumentEvent('resume', {type: 'spoofed', extra: 'x'});");
    EXPECT_EQ(
        view.evaluateJSON("seen"),
        R"(["document resume undefined","document pause","window native.keyboardshow 216","document resume x"])");
    EXPECT_FALSE(view.lastException());
}

TEST_F(QuorvelJs, FragmentModePutsTheEncodedBatchInTheFragment) {
    js("exec.setJsToNativeBridgeMode(exec.jsToNativeModes.FRAGMENT)");
    js("exec(recorder('ok'), null, 'S', 'first', ['a b&#%', 1]); exec(null, null, 'S', 'second', "
       "[]);");
    EXPECT_TRUE(view.navigations().empty()) << "the fragment waits for the end of the burst";
    mainQueue->runUntilIdle();
    ASSERT_EQ(signals.size(), 1u);
    const std::string base = "file:///app/www/index.html#";
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    ASSERT_EQ(signals[0].rfind(base + "%01", 0), 0u) << signals[0];
    // Skips the address and the three characters of the "%01" marker, which leaves only the
    // encoded batch.
    std::string encoded = signals[0].substr(base.size() + 3);
    EXPECT_EQ(encoded.find_first_of(" #&\"[]"), std::string::npos) << "percent-encoded";
    QRLValue batch = parse(percentDecoded(encoded));
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].at(3), parse(R"(["a b&#%",1])"));
    EXPECT_EQ(batch[1].at(2), "second");
    EXPECT_EQ(fetch(), "") << "the batch left with the fragment";

    // Every signal changes the fragment; a batch too long for a URL stays for the fetch.
    js("exec(null, null, 'S', 'third', [])");
    // The marker changes from "%01" to "%02" and back, so even two equal batches in a row give
    // different fragments. Setting the same fragment again would cause no navigation.
    mainQueue->runUntilIdle();
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_EQ(signals[1].rfind(base + "%02", 0), 0u) << signals[1];
    // One argument of 40000 characters makes the batch too long. The signal is then the marker
    // alone, and the commands wait in the queue for the fetch below.
    js("exec(null, null, 'S', 'long', ['x'.repeat(40000)])");
    mainQueue->runUntilIdle();
    ASSERT_EQ(signals.size(), 3u);
    EXPECT_EQ(signals[2], base + "%01");
    EXPECT_EQ(parse(fetch()).at(0).at(2), "long");
}

TEST_F(QuorvelJs, XhrModeNumbersItsRequestsFromOneForEachPage) {
    JscWebView::Options options;
    // The number in the last parentheses of the user agent is what the page sends back in the "vc"
    // header, 4242 here.
    options.userAgent =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) (4242)";
    JscWebView page(options);
    page.onNavigation = [this](const std::string& url) {
        signals.push_back(url);
        return false;
    };
    // Captured by reference, so the later part of the test can change how requests are answered
    // without replacing the handler.
    int answer = 200;
    page.onXhr = [&](const JscWebView::XhrRequest&) { return JscWebView::XhrResponse{answer, ""}; };
    // Makes two calls and then fetches, as one round with the native side. Each round should cost
    // one request, so three rounds give three requests.
    auto burst = [&](const char* action) {
        page.evaluate(QRLFormat(
            "quorvel.exec(null, null, 'S', '%@', []); quorvel.exec(null, null, 'S', '%@', [])",
            action, action));
        EXPECT_EQ(parse(page.evaluate(kFetch)).size(),
                  2u);  // what the native side does on the poke
    };
    page.evaluate("quorvel.exec.setJsToNativeBridgeMode(quorvel.exec.jsToNativeModes.XHR_EXEC)");
    burst("a");
    burst("b");
    burst("c");
    ASSERT_EQ(page.requests().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& request = page.requests()[i];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, "/!vex_exec");
        // The count goes up by one for each request, not for each call: six calls give 1, 2 and 3.
        EXPECT_EQ(request.header("rc"), std::to_string(i + 1));
        EXPECT_EQ(request.header("vc"), "4242");
        // The request only announces the commands; they are not sent along in a header but
        // collected by the fetch.
        EXPECT_FALSE(request.header("cmds"));
    }

    // A new page starts with fresh script state: the bridge mode has to be chosen again, and the
    // request count begins at 1.
    page.loadPage();
    page.evaluate("quorvel.exec.setJsToNativeBridgeMode(quorvel.exec.jsToNativeModes.XHR_EXEC)");
    burst("fresh");
    EXPECT_EQ(page.requests().back().header("rc"), "1");
    // Signals are deferred, so the queue has to run before their absence means anything.
    mainQueue->runUntilIdle();
    EXPECT_TRUE(signals.empty());

    // A request that fails or is not answered 200 falls back to the navigation.
    for (int failing : {0, 404}) {
        // 0 is the status of a request that got no answer, and 404 is an answer other than 200.
        // Both must lead to the navigation.
        answer = failing;
        page.evaluate("quorvel.exec(null, null, 'S', 'x', [])");
        mainQueue->runUntilIdle();
        EXPECT_EQ(signals.back(), "vex://ready");
        // Empties the queue, so the next round starts a burst of its own.
        page.evaluate(kFetch);
    }
    // One navigation for each failed request, and one console line to match, so a failure is
    // neither repeated nor silent.
    EXPECT_EQ(signals.size(), 2u);
    EXPECT_EQ(log.countContaining("console.error: quorvel: /!vex_exec"), 2u);
}

TEST_F(QuorvelJs, OlderCallbackFormsNameTheCallback) {
    std::string id = queueCall();
    js("calls = []");
    // These forms take one object with the status, message and keep flag instead of separate
    // arguments. This call keeps the callback, so the next can still reach it; that one drops it,
    // and the third, "gone", finds nothing to call.
    js(QRLFormat("quorvel.callbackError('%@',%@);", id,
                 R"({"status": 9, "message": "e", "keepCallback": true})"));
    js(QRLFormat(
        "quorvel.callbackSuccess('%@',%@);", id,
        R"({"status": 1, "message": {"QRLType":"ArrayBuffer","data":"AQ=="}, "keepCallback": false})"));
    js(QRLFormat("quorvel.callbackSuccess('%@',%@);", id,
                 R"({"status": 1, "message": "gone", "keepCallback": false})"));
    EXPECT_EQ(view.evaluateJSON("calls"), R"([["err","e"],["ok","buffer:1"]])");
}

TEST_F(QuorvelJs, ModulesAreBuiltOnceAndUnknownOnesThrow) {
    js("var built = 0; quorvel.define('test/m', function (require, exports, module) { built++; "
       "module.exports = { b64: require('quorvel/base64') }; });");
    // The expression gives the build count only when both calls return the same object, and false
    // otherwise. The answer "1" therefore proves both points at once.
    EXPECT_EQ(js("quorvel.require('test/m') === quorvel.require('test/m') && built"), "1");
    EXPECT_EQ(js("typeof quorvel.require('test/m').b64.fromArrayBuffer"), "function");
    js("quorvel.require('test/missing')");
    ASSERT_TRUE(view.lastException());
    EXPECT_NE(view.lastException()->find("module test/missing not found"), std::string::npos);
    // The module has already been built by now, and defining its name again still throws instead
    // of replacing it.
    js("quorvel.define('test/m', function () {})");
    EXPECT_TRUE(view.lastException()) << "a module is defined once";
}

}  // namespace
