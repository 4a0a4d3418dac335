// The routes the web process's extension gives a page's requests, decided without a web process:
// the published state in, a route out, the header fields asked for only when they decide.
#include "QuorvelLib/Classes/QRLWebProcessRequestRules.h"

#include <gtest/gtest.h>

#include "Platform/Testing/LogCapture.h"

namespace {

using Platform::PageRequestRoute;
using Platform::URLRequest;

// The value does not fit in 32 bits, so an identity narrowed on its way from the User-Agent would
// no longer match the registered one.
constexpr std::int64_t kController = 140234567890;

// Each call builds a new state, so a test can edit its copy without touching another test's.
Platform::RequestFilterState publishedState() {
    Platform::RequestFilterState state;
    state.identities = {kController};
    state.whitelistOrigins =
        std::vector<std::string>{"file:///*", "data:///*", "http://allowed.example/*"};
    state.readableRoots = {"/apps/Demo.bundle"};
    return state;
}

/// The request for `uri` with the User-Agent of `identity` (0: none), counting the times it is
/// asked for.
std::function<URLRequest()> headersOf(const std::string& uri, std::int64_t identity, int& asked) {
    // The text and the identity are copied into the function, but the counter is held by
    // reference, so it must outlive every call of the function.
    return [uri, identity, &asked] {
        ++asked;
        URLRequest request(uri);
        // With kController the field ends in "(140234567890)"; with 0 the request carries no
        // User-Agent at all.
        if (identity != 0)
            request.addValue("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (" +
                                 std::to_string(identity) + ")",
                             "User-Agent");
        return request;
    };
}

TEST(QRLWebProcessRequestRulesTest, RoutesEachKindOfRequestAndAsksForHeadersOnlyForARefusal) {
    const auto rules = Platform::makeWebProcessRequestRules();
    rules->setState(publishedState());
    struct Case {
        const char* uri;
        std::int64_t identity;
        PageRequestRoute route;
        int headersAsked;
    };
    // The three a.png rows on the refused host differ only in identity: each costs one look at the
    // headers, and only the registered controller's goes to the UI process. The !vex_exec rows go
    // there with no identity and no look, whether or not their host is listed.
    // "/apps/Demo.bundle/../secret" begins with the readable root's text but resolves to
    // /apps/secret, so a plain prefix match would wrongly let it through.
    const Case cases[] = {
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", kController, PageRequestRoute::asIs, 0},
        {"http://refused.example/!vex_exec", 0, PageRequestRoute::toUIProcess, 0},
        {"https://allowed.example/!vex_exec?rc=3", 0, PageRequestRoute::toUIProcess, 0},
        {"file:///apps/Demo.bundle/www/index.html", kController, PageRequestRoute::asIs, 0},
        {"file:///apps/Demo.bundle/../secret", kController, PageRequestRoute::cancelled, 0},
        {"file:///etc/passwd", 0, PageRequestRoute::cancelled, 0},
        {"http://allowed.example/a.png", kController, PageRequestRoute::asIs, 0},
        {"http://refused.example/a.png", kController, PageRequestRoute::toUIProcess, 1},
        // Refused, but no registered controller made it: not this protocol's to answer.
        {"http://refused.example/a.png", 12, PageRequestRoute::asIs, 1},
        {"http://refused.example/a.png", 0, PageRequestRoute::asIs, 1},
        {"data:text/plain,hello", kController, PageRequestRoute::asIs, 0},
        {"qrlfile://localhost/persistent/a.txt", kController, PageRequestRoute::asIs, 0},
        {"not a url at all", kController, PageRequestRoute::asIs, 0},
        {"", kController, PageRequestRoute::asIs, 0},
    };
    for (const auto& c : cases) {
        // The identity is part of the trace because the same URL appears in several rows.
        SCOPED_TRACE(std::string(c.uri) + " from " + std::to_string(c.identity));
        int asked = 0;
        EXPECT_EQ(rules->route(c.uri, headersOf(c.uri, c.identity, asked)), c.route);
        EXPECT_EQ(asked, c.headersAsked);
    }
}

TEST(QRLWebProcessRequestRulesTest, ARefusedFileIsLoggedAndNothingIsSortedWithoutAController) {
    const auto rules = Platform::makeWebProcessRequestRules();
    // One counter serves the first four calls, so the zero checked below covers them all.
    int asked = 0;
    // Before any state, and with a state that names no controller, everything goes on.
    for (const auto* uri : {"file:///etc/passwd", "http://refused.example/!vex_exec"})
        EXPECT_EQ(rules->route(uri, headersOf(uri, kController, asked)), PageRequestRoute::asIs);
    // Only the identities are emptied; the whitelist and the roots stay, which shows that the
    // missing controller alone turns the sorting off.
    auto state = publishedState();
    state.identities.clear();
    rules->setState(state);
    EXPECT_EQ(rules->route("file:///etc/passwd", headersOf("", 0, asked)), PageRequestRoute::asIs);
    EXPECT_EQ(asked, 0);

    rules->setState(publishedState());
    // The capture has to exist before the route is asked for, or the refusal's line would be
    // missed.
    Platform::Testing::LogCapture log;
    EXPECT_EQ(rules->route("file:///etc/passwd", headersOf("", 0, asked)),
              PageRequestRoute::cancelled);
    EXPECT_EQ(log.count("Refused to read a local file outside the application: file:///etc/passwd"),
              1u);
}

TEST(QRLWebProcessRequestRulesTest, TheUIProcessGetsTheOriginalURLBack) {
    const auto rules = Platform::makeWebProcessRequestRules();
    // A raw space beside an encoded one, and a non-ASCII letter, show whether the round trip keeps
    // the text exactly: decoding once too often would turn %20 into a space.
    const std::string uri = "http://refused.example/a b?x=%20&y=é#f";
    const std::string carried = rules->uriForUIProcess(uri);
    EXPECT_TRUE(carried.starts_with("qrl-request:"));
    EXPECT_EQ(QRLURLProtocolRules::originalURLForRequestURL(carried), uri);
}

}  // namespace
