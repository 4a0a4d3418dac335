// The URL protocol's decision and the local-file rule, without a web engine.
#include "QuorvelLib/Classes/QRLURLProtocolRules.h"

#include <gtest/gtest.h>

#include "Platform/Testing/LogCapture.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace {

using Platform::URLRequest;
using Platform::Testing::LogCapture;
using Verdict = QRLURLProtocolRules::Verdict;

// The value needs more than 32 bits, so an identity narrowed anywhere between the headers, the
// rules and the serialized state would stop matching.
constexpr std::int64_t kController = 140234567890;
// Registered second, next to kController. The tests write it out as "77" in their "vc" headers, so
// the two must change together.
constexpr std::int64_t kLaterController = 77;

// Builds a request from name and value pairs. A header left out of the list is absent, which the
// rules treat differently from a wrong one.
URLRequest request(const std::string& url,
                   std::initializer_list<std::pair<std::string, std::string>> headers) {
    URLRequest made(url);
    // addValue takes the value first and the name second, the reverse of the order in the pairs.
    for (const auto& [name, value] : headers) made.addValue(value, name);
    return made;
}

// The identity sits in the last parentheses. The platform group before it means that a parser
// stopping at the first "(" would read "X11; Linux x86_64" and find no controller.
std::string agent(std::int64_t identity) {
    return "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (" + std::to_string(identity) +
           ")";
}

// Gives each test fresh rules with one controller, a whitelist and two readable roots. Filtering
// and file confinement both need a registered controller, so a test that removes it sees them
// lifted.
class QRLURLProtocolRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // File, content and data URLs are allowed in full, but of the http hosts just
        // allowed.example. Any other http host, such as refused.example, is therefore refused once
        // a controller is named.
        rules.setWhitelist(std::make_shared<QRLWhitelist>(std::vector<std::string>{
            "file:///*", "content:///*", "data:///*", "http://allowed.example/*"}));
        rules.addIdentity(kController);
        // The roots carry no trailing slash. A path must equal a root or continue it with "/", so
        // "/apps/Demo.bundlex" is outside although it starts with the same text.
        rules.setReadableRoots({"/apps/Demo.bundle", "/home/u/.local/share/quorvel/demo"});
    }
    QRLURLProtocolRules rules;
};

// The controller is compared apart from the verdict because the two can disagree: a request may be
// refused while its decision names no controller.
struct Case {
    const char* name;
    URLRequest request;
    Verdict verdict;
    std::optional<std::int64_t> controller;
};

TEST_F(QRLURLProtocolRulesTest, DecidesInTheProtocolsOrder) {
    const std::string ua = agent(kController);
    const std::string vc = std::to_string(kController);
    // Two sources can name the controller. With "vc" 12 and a valid user agent, the reported
    // controller follows "vc" and is absent, which also rules out the bridge; the whitelist still
    // applies because the user agent names a registered one. For the text after the last "(", "A
    // (N) B (N9)" yields N9, which is not registered, so nothing is filtered even though N is.
    const Case cases[] = {
        {"photo-library URLs are taken without a controller",
         request("assets-library://asset/asset.JPG?id=1&ext=JPG", {}), Verdict::assetsLibrary,
         std::nullopt},
        {"no controller: a refused host is not filtered", request("http://refused.example/", {}),
         Verdict::notTaken, std::nullopt},
        {"an unregistered number is no controller",
         request("http://refused.example/", {{"User-Agent", agent(12)}}), Verdict::notTaken,
         std::nullopt},
        {"a refused host is taken", request("http://refused.example/a", {{"User-Agent", ua}}),
         Verdict::refused, kController},
        {"an allowed host is not taken", request("http://allowed.example/a", {{"User-Agent", ua}}),
         Verdict::notTaken, kController},
        {"\"vc\" wins over the user agent",
         request("http://refused.example/", {{"vc", vc}, {"User-Agent", agent(12)}}),
         Verdict::refused, kController},
        {"a \"vc\" naming no controller does not lift the user agent's filter",
         request("http://refused.example/", {{"vc", "12"}, {"User-Agent", ua}}), Verdict::refused,
         std::nullopt},
        {"... but it keeps the request from the bridge",
         request("file:///!vex_exec", {{"vc", "12"}, {"User-Agent", ua}, {"rc", "1"}}),
         Verdict::notTaken, std::nullopt},
        {"only the text after the last \"(\" counts",
         request("http://refused.example/", {{"User-Agent", "A (" + vc + ") B (" + vc + "9)"}}),
         Verdict::notTaken, std::nullopt},
        {"several \"(\": the last one names the controller",
         request("http://refused.example/", {{"User-Agent", "A (12) B (X11; (" + vc + ")"}}),
         Verdict::refused, kController},
        {"a user agent without \"(\" names none",
         request("http://refused.example/", {{"User-Agent", "curl/8"}}), Verdict::notTaken,
         std::nullopt},
        {"a non-numeric number names none",
         request("http://refused.example/", {{"User-Agent", "A (abc)"}}), Verdict::notTaken,
         std::nullopt},
        {"bridge without \"rc\"", request("file:///!vex_exec", {{"User-Agent", ua}}),
         Verdict::bridgeMissingRc, kController},
        {"bridge with a batch",
         request("file:///!vex_exec", {{"User-Agent", ua}, {"rc", "3"}, {"cmds", "[1]"}}),
         Verdict::bridgeBatch, kController},
        {"bridge with an empty batch is a poke",
         request("http://refused.example/!vex_exec", {{"vc", vc}, {"rc", "3"}, {"cmds", ""}}),
         Verdict::bridgePoke, kController},
        {"bridge path must match exactly",
         request("file:///!vex_exec/x", {{"User-Agent", ua}, {"rc", "3"}}), Verdict::notTaken,
         kController},
        {"a scheme the whitelist does not govern is not taken",
         request("custom-app://anything/", {{"User-Agent", ua}}), Verdict::notTaken, kController},
        {"governed and allowed file URLs are not taken",
         request("file:///etc/passwd", {{"User-Agent", ua}}), Verdict::notTaken, kController},
    };
    for (const auto& c : cases) {
        const auto decision = rules.decide(c.request);
        EXPECT_EQ(decision.verdict, c.verdict) << c.name;
        EXPECT_EQ(decision.controller, c.controller) << c.name;
    }
    // The table compares verdict and controller; the payload that a bridge decision carries along
    // is checked here.
    const auto batch = rules.decide(
        request("file:///!vex_exec", {{"User-Agent", ua}, {"rc", "3"}, {"cmds", "[1]"}}));
    EXPECT_EQ(batch.commands, "[1]");
    // A batch travels whole in the "cmds" header, so the request has done its work once decided
    // and is left untaken. A poke is taken, because it gets an answer.
    EXPECT_FALSE(batch.taken());
    const auto poke = rules.decide(request("file:///!vex_exec", {{"vc", vc}, {"rc", "42"}}));
    // The "rc" header arrives as text and is handed on as a number, here "42" as 42.
    EXPECT_EQ(poke.requestNumber, 42);
    EXPECT_TRUE(poke.taken());
}

// Deciding has no side effects on the log, so the same request can be decided repeatedly without
// repeating a rejection line.
TEST_F(QRLURLProtocolRulesTest, TheFirstWhitelistStaysAndDecidingLogsNothing) {
    LogCapture log;
    rules.addIdentity(kLaterController);
    // A later controller's own whitelist is not the protocol's: the rules keep what they were
    // given.
    const auto refused = request("http://refused.example/", {{"vc", "77"}});
    // The identity 77 brought no whitelist of its own, so the refusal must come from the one set
    // in the fixture.
    EXPECT_EQ(rules.decide(refused).verdict, Verdict::refused);
    EXPECT_TRUE(log.lines().empty());
    rules.removeIdentity(kLaterController);
    // With 77 removed, the unchanged request names nobody and passes unfiltered. That kController
    // is still registered makes no difference to it.
    EXPECT_EQ(rules.decide(refused).verdict, Verdict::notTaken);
}

// Covers the defaults: no identities, no whitelist and no roots.
TEST(QRLURLProtocolRules, EmptyStateTakesAndRefusesNothing) {
    const QRLURLProtocolRules empty;
    // Zero must not pass for a registered identity. The same holds for the bridge path in the next
    // check, which is not recognised without a controller.
    EXPECT_EQ(empty.decide(request("http://x.example/", {{"vc", "0"}})).verdict, Verdict::notTaken);
    EXPECT_EQ(empty.decide(request("file:///!vex_exec", {{"vc", "0"}})).verdict, Verdict::notTaken);
    // An empty root list does not mean that nothing is readable: with no controller registered,
    // confinement is off.
    EXPECT_TRUE(empty.fileURLIsReadable("file:///etc/passwd"));
    // Without a whitelist nothing is filtered, even for a registered controller.
    QRLURLProtocolRules noWhitelist;
    noWhitelist.addIdentity(5);
    EXPECT_EQ(noWhitelist.decide(request("http://x.example/", {{"vc", "5"}})).verdict,
              Verdict::notTaken);
}

// Follows the state from rules to text, back to a state and into new rules. Anything that
// influences a decision has to survive the trip, or the two sets of rules would judge the same
// request differently.
TEST_F(QRLURLProtocolRulesTest, RulesRebuiltFromThePublishedStateDecideAlike) {
    rules.addIdentity(kLaterController);
    const auto state = rules.state();
    const auto text = state.serialized();
    const auto parsed = Platform::RequestFilterState::fromSerialized(text);
    // Stops the test on a failed parse, since the value is dereferenced from here on.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, state);
    const QRLURLProtocolRules rebuilt(*parsed);
    // Publishing from the rebuilt rules must give the same state again, so that a second trip
    // loses nothing either.
    EXPECT_EQ(rebuilt.state(), state);

    const std::string ua = agent(kController);
    // The requests mix both ways of naming a controller, an unregistered one (78), schemes that
    // differ from the whitelisted http entry, a bridge poke and a photo-library URL. The results
    // are compared with the original rules, not with fixed verdicts; those are pinned in the table
    // test.
    for (const auto& r : {request("http://refused.example/a?b", {{"User-Agent", ua}}),
                          request("https://allowed.example/a", {{"User-Agent", ua}}),
                          request("http://allowed.example/a", {{"vc", "77"}}),
                          request("http://refused.example/", {{"vc", "78"}}),
                          request("ftp://allowed.example/", {{"vc", "77"}}),
                          request("file:///!vex_exec", {{"User-Agent", ua}, {"rc", "1"}}),
                          request("assets-library://asset/a.PNG?id=2", {})}) {
        EXPECT_EQ(rebuilt.decide(r).verdict, rules.decide(r).verdict) << r.URL();
        EXPECT_EQ(rebuilt.decide(r).controller, rules.decide(r).controller) << r.URL();
    }
    // One path lies inside a root and one outside, so both answers are compared.
    for (const char* file : {"file:///apps/Demo.bundle/www/index.html", "file:///etc/hosts"})
        EXPECT_EQ(rebuilt.fileURLIsReadable(file), rules.fileURLIsReadable(file)) << file;
}

TEST(QRLURLProtocolRules, AnUnlimitedWhitelistIsRebuiltWithoutItsLogLine) {
    QRLURLProtocolRules rules;
    {
        // Swallows what building the unlimited whitelist logs. The scope ends before the second
        // capture starts, which then sees the rebuild alone.
        LogCapture quiet;
        rules.setWhitelist(std::make_shared<QRLWhitelist>(std::vector<std::string>{"*", "x"}));
    }
    rules.addIdentity(1);
    LogCapture log;
    const QRLURLProtocolRules rebuilt(rules.state());
    // Rebuilding from a state must stay silent, or the line would be repeated for each set of
    // rules made from it.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(rebuilt.decide(request("http://anywhere.example/", {{"vc", "1"}})).verdict,
              Verdict::notTaken);
    // "x" is kept although "*" already allows everything, so the list stays equal to the one
    // published.
    EXPECT_EQ(rebuilt.state().whitelistOrigins, (std::vector<std::string>{"*", "x"}));
}

// Covers text that is not complete JSON, a wrong top-level type, missing keys and wrong value
// types: identities given as strings, a number among the origins, roots as a plain string. A
// partly usable text yields no state at all instead of one with gaps.
TEST(QRLURLProtocolRules, BadStateTextsAreRefused) {
    for (const char* text :
         {"", "[]", "{}",
          "{\"identities\":[\"1\"],\"whitelist\":null,\"rejection\":\"\","
          "\"roots\":[]}",
          "{\"identities\":[],\"whitelist\":[1],\"rejection\":\"\",\"roots\":[]}",
          "{\"identities\":[],\"whitelist\":null,\"rejection\":\"\",\"roots\":\"/\"}",
          "{\"identities\":[],\"whitelist\":null,\"rejection\":\"\"}", "{\"identities\":[],"})
        EXPECT_FALSE(Platform::RequestFilterState::fromSerialized(text)) << text;
}

TEST_F(QRLURLProtocolRulesTest, LocalFilesAreReadableOnlyInsideTheRoots) {
    // Escapes are decoded before dot segments are removed.
    // "/apps/Demo.bundle/www%2F..%2F..%2Fetc/passwd" becomes
    // "/apps/Demo.bundle/www/../../etc/passwd" and then "/apps/etc/passwd", which is outside both
    // roots. In the other order the "%2F" parts would hide the segments. Steps that stay inside,
    // as in "www/./img/../index.html", remain readable.
    const struct {
        const char* url;
        bool readable;
    } cases[] = {
        {"file:///apps/Demo.bundle/www/index.html", true},
        {"file://localhost/apps/Demo.bundle/www/index.html", true},
        {"FILE://LOCALHOST/apps/Demo.bundle/www/a%20b.png?x=1#y", true},
        {"file:///apps/Demo.bundle", true},
        {"file:///apps/Demo.bundle/", true},
        {"file:///home/u/.local/share/quorvel/demo/Documents/a.txt", true},
        {"file:///apps/Demo.bundle/www/./img/../index.html", true},
        {"file:///apps//Demo.bundle//www/index.html", true},
        {"file:///etc/passwd", false},
        {"file:///apps/Demo.bundle.evil/x", false},  // the boundary is at "/"
        {"file:///apps/Demo.bundlex", false},
        {"file:///apps/Demo.bundle/../Other/x", false},  // dot segments removed by text
        {"file:///apps/Demo.bundle/%2e%2e/Other/x", false},
        {"file:///apps/Demo.bundle/www%2F..%2F..%2Fetc/passwd", false},
        {"file:///apps/Demo.bundle/a%00b", false},       // no file name holds a NUL
        {"file:///apps/Demo.bundle/a%zz", false},        // not a URL
        {"file://otherhost/apps/Demo.bundle/x", false},  // only the local host
        {"file:///home/u/.local/share/quorvel/other/Documents/a.txt", false},
        {"file:/apps/Demo.bundle/x", true},  // without authority it is still a local path
        {"file:/etc/passwd", false},
        {"http://example.com/etc/passwd", true},  // not a file: not this rule's business
        {"qrlfile://localhost/persistent/a.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(rules.fileURLIsReadable(c.url), c.readable) << c.url;

    // With no controller registered, local files are not confined.
    rules.removeIdentity(kController);
    // The roots are still set; removing the last identity is what lifts the confinement.
    EXPECT_TRUE(rules.fileURLIsReadable("file:///etc/passwd"));
}

// The private scheme is a prefix before the untouched URL, so removing it must give back the
// original with its query intact.
TEST(QRLURLProtocolRules, CarriesRequestsUnderThePrivateScheme) {
    const std::string url = "http://h.example/a?b=c";
    const std::string carried = QRLURLProtocolRules::requestURLForURL(url);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(carried.rfind("qrl-request:", 0), 0u);
    EXPECT_EQ(QRLURLProtocolRules::originalURLForRequestURL(carried), url);
    // The colon belongs to the prefix: an ordinary URL, the bare scheme name and a longer scheme
    // that begins with the same letters all yield nothing.
    EXPECT_FALSE(QRLURLProtocolRules::originalURLForRequestURL(url));
    EXPECT_FALSE(QRLURLProtocolRules::originalURLForRequestURL("qrl-request"));
    EXPECT_FALSE(QRLURLProtocolRules::originalURLForRequestURL("qrl-requestx:http://h/"));
}

}  // namespace
