/*
 * Checks which URLs a list of access entries admits, from the reading of an entry as scheme, host,
 * port and path to the decision and the log line of a refusal. Many tests build a list from the
 * local defaults plus a few entries of their own and run a table of URLs through it. Asking about
 * a scheme and asking about a URL are separate questions: the first tells whether the list governs
 * the scheme, the second whether the URL is admitted. The last test asks one list from several
 * threads at once.
 */
#include "QuorvelLib/Classes/QRLWhitelist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Foundation/URL.h"
#include "Platform/Testing/LogCapture.h"
#include "QuorvelLib/Classes/QRLWhitelistPattern.h"

namespace {

using Platform::Testing::LogCapture;

const std::vector<std::string> kDefaults = {"file:///*", "content:///*", "data:///*"};

// Puts the entries under test after the defaults, so an expected refusal also shows that no
// default admits the URL.
std::vector<std::string> withDefaults(std::vector<std::string> entries) {
    std::vector<std::string> all = kDefaults;
    all.insert(all.end(), entries.begin(), entries.end());
    return all;
}

// EXPECT_TRUE records a failure but lets the test go on, so the empty result of an unparsable text
// must not be dereferenced. With about:blank in its place the test runs to its end and still
// counts as failed.
Platform::URL url(const std::string& text) {
    auto parsed = Platform::URL::URLWithString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *Platform::URL::URLWithString("about:blank");
}

struct Decision {
    const char* url;
    bool allowed;
};

// The second argument, false, turns the rejection log off, so a table full of refusals leaves no
// lines behind.
void expectDecisions(const QRLWhitelist& whitelist, std::initializer_list<Decision> decisions) {
    for (const auto& d : decisions)
        EXPECT_EQ(whitelist.URLIsAllowed(url(d.url), false), d.allowed) << d.url;
}

TEST(QRLWhitelist, DefaultsAllowLocalContentAndRefuseTheWebWithARejectionLine) {
    QRLWhitelist whitelist(kDefaults);
    for (const char* scheme :
         {"file", "content", "data", "http", "https", "ftp", "ftps", "FILE", "HTTPS"}) {
        EXPECT_TRUE(whitelist.schemeIsAllowed(scheme)) << scheme;
    }
    for (const char* scheme : {"mailto", "tel", "qrl-default-scheme"}) {
        EXPECT_FALSE(whitelist.schemeIsAllowed(scheme)) << scheme;
    }
    expectDecisions(whitelist,
                    {
                        {"file:///var/app/www/index.html", true},
                        {"FILE:///x", true},
                        {"content://media/external/1", true},
                        {"data:text/plain,hello", true},
                        {"data://evil.example/x", false},  // a host the entry did not name
                        {"http://example.org/", false},
                        {"https://example.org/", false},
                        {"mailto:someone@example.org", false},  // not governed at all
                    });
    LogCapture log;
    // Without a second argument a refusal is logged. The admitted URL adds no line, so the three
    // questions give two lines.
    EXPECT_FALSE(whitelist.URLIsAllowed(url("https://example.org/a?b=c")));
    EXPECT_FALSE(whitelist.URLIsAllowed(url("tel:123")));
    EXPECT_TRUE(whitelist.URLIsAllowed(url("file:///ok")));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "ERROR whitelist rejection: url='https://example.org/a?b=c'",
                               "ERROR whitelist rejection: url='tel:123'"}));
}

TEST(QRLWhitelist, StarGrantsUnlimitedAccessAndIgnoresLaterEntries) {
    LogCapture log;
    // A bare "*" leaves both the pattern list and the scheme list absent, which means no limit
    // rather than nothing allowed. Entries after it, whether in the constructor or added later,
    // must not bring a list back, or access would shrink to what they name.
    QRLWhitelist whitelist(withDefaults({"*", "http://only.example"}));
    EXPECT_EQ(log.count("Unlimited access to network resources"), 1u);
    EXPECT_FALSE(whitelist.whitelist());
    EXPECT_FALSE(whitelist.permittedSchemes());
    EXPECT_TRUE(whitelist.schemeIsAllowed("mailto"));
    expectDecisions(whitelist, {{"https://anything.example/x", true}, {"gopher://x/", true}});
    whitelist.addWhiteListEntry("http://late.example");
    EXPECT_FALSE(whitelist.whitelist());
}

TEST(QRLWhitelist, EntryShapes) {
    struct Case {
        const char* entry;
        std::initializer_list<Decision> decisions;
    } cases[] = {
        {"*.example.org",
         {{"http://example.org/", true},
          {"https://www.example.org:8443/a", true},
          {"https://a.b.c.EXAMPLE.org/", true},
          {"http://notexample.org/", false},
          {"http://example.org.evil.com/", false},
          {"http://a_b.example.org/", false},  // "_" is not a subdomain character
          {"http://a..example.org/", true},
          {"ftp://example.org/", false}}},
        {"http://example.org/docs/*",
         {{"http://example.org/docs", true},
          {"http://example.org/docs/", true},
          {"http://example.org/docs/a/b.html?x#y", true},
          {"http://Example.ORG/docs/a", true},
          {"http://example.org/docsx", false},
          {"http://example.org/DOCS/a", false},
          {"http://example.org/", false},
          {"https://example.org/docs/a", false}}},
        {"example.org:8080",
         {{"http://example.org:8080/x", true},
          {"https://example.org:8080/", true},
          {"http://example.org/x", false},
          {"http://example.org:80/x", false}}},
        {"example.org:99999",  // a port no URL can carry
         {{"http://example.org:99999/", false}, {"http://example.org/", false}}},
        {"myapp://callback",
         {{"myapp://callback", true}, {"MYAPP://CALLBACK/x", true}, {"myapp://other", false}}},
        {"*://example.org/app/*",
         {{"http://example.org/app/x", true},
          {"gopher://example.org/app", true},
          {"http://example.org/other", false}}},
        {"http://*.example.org/*.js",
         {{"http://cdn.example.org/lib.js", true},
          {"http://cdn.example.org/dir/lib.js", true},
          {"http://cdn.example.org/lib.css", false}}},
        {"mailto:someone@example.org",  // read as the host "mailto"
         {{"http://mailto/", true}, {"http://example.org/", false}}},
        {"https://a*b.example",  // the host ends at a star; the rest of the entry is ignored
         {{"https://a/", true}, {"https://aXb.example/", false}, {"https://a*b.example/", false}}},
    };
    for (const auto& c : cases) {
        QRLWhitelist whitelist(withDefaults({c.entry}));
        // Adds the entry to a failure message, since the URL alone would not tell which row
        // failed.
        SCOPED_TRACE(c.entry);
        expectDecisions(whitelist, c.decisions);
    }
}

TEST(QRLWhitelist, EntriesNameTheSchemesTheyGovern) {
    QRLWhitelist whitelist(withDefaults({"myapp://x", "example.org", "OtherApp://y"}));
    EXPECT_TRUE(whitelist.schemeIsAllowed("myapp"));
    EXPECT_TRUE(whitelist.schemeIsAllowed("MYAPP"));  // schemes have no case
    EXPECT_TRUE(whitelist.schemeIsAllowed("otherapp"));
    EXPECT_FALSE(whitelist.schemeIsAllowed("gopher"));
    ASSERT_TRUE(whitelist.whitelist());
    // The sum counts patterns, not entries: three defaults, one for myapp, two for the entry
    // without a scheme and one for OtherApp, seven in all.
    EXPECT_EQ(whitelist.whitelist()->size(),
              3u + 1u + 2u + 1u);  // "example.org" covers http and https

    QRLWhitelist star(withDefaults({"*://example.org"}));
    EXPECT_FALSE(star.permittedSchemes());
    EXPECT_TRUE(star.schemeIsAllowed("gopher"));
}

TEST(QRLWhitelist, WebUrlsAreAskedAgainUnderTheDefaultScheme) {
    // Only an entry of the default scheme itself can decide in that second question.
    QRLWhitelist whitelist(withDefaults({"qrl-default-scheme://example.org/app/*"}));
    expectDecisions(whitelist, {
                                   {"http://example.org/app/x", true},
                                   {"https://user:pw@example.org:8443/app", true},
                                   {"ftp://example.org/app/", true},
                                   {"http://example.org/else", false},
                                   {"http://other.org/app/x", false},
                               });
}

TEST(QRLWhitelist, OddEntriesAndUrlsEndAsIgnoredOrRefusedNeverACrash) {
    const std::vector<std::string> entries = {
        "",
        "://",
        ":",
        "::::",
        "*.",
        "*.*",
        "http://",
        "http://:80",
        "http://[::1]/",
        "a:b:c",
        "http://example.org:/x",
        "\xff\xfe",
        "http://\xc3\xa9.example/",
        "*:*",
        "-://x",
        "http://x/%zz",
        "ftp://host:65536/p",
        std::string(5000, 'a'),
        "http://example.org/(*)[]{}\\$^?",
    };
    // Building the list is already part of the check: broken brackets, invalid UTF-8, a very long
    // host and characters special to regular expressions must get through the constructor without
    // an exception.
    QRLWhitelist whitelist(withDefaults(entries));
    const char* urls[] = {
        "http://[::1]/",
        "http://[::1]:8080/x",
        "http:",
        "http:/path",
        "http://",
        "https://h:/",
        "http://h:99999/",
        "http://user@/",
        "qrl-default-scheme://x",
        "http://example.org:/x",
        "http://x/%2e%2e/%zz",
        "file:",
        "data:,",
        "http://(*)/",
    };
    for (const char* text : urls) {
        auto parsed = Platform::URL::URLWithString(text);
        // A text that does not parse gives no URL to ask about, so it is skipped rather than
        // counted as a failure.
        if (!parsed) continue;
        // A new capture for each URL keeps the counts apart. The test leaves open whether a URL is
        // admitted and checks that the log agrees with the answer.
        LogCapture log;
        const bool allowed = whitelist.URLIsAllowed(*parsed);
        EXPECT_EQ(log.lines().size(), allowed ? 0u : 1u) << text;
    }

    // A host-less entry admits no URL that has a host.
    QRLWhitelist hostless(withDefaults({"http://"}));
    expectDecisions(hostless, {{"http://example.org/", false}, {"http:/local/path", true}});
}

TEST(QRLWhitelist, RejectionTextUsesItsFormat) {
    QRLWhitelist whitelist(kDefaults);
    // The "%41" has to come out unchanged: the URL is inserted as plain text and is neither
    // decoded nor read as part of the format.
    EXPECT_EQ(whitelist.errorStringForURL(url("http://x.example/%41")),
              "ERROR whitelist rejection: url='http://x.example/%41'");
    // "%@" marks the place of the URL. The logged line consists of this text alone, with no prefix
    // added.
    whitelist.setWhitelistRejectionFormatString("blocked <%@>");
    LogCapture log;
    whitelist.URLIsAllowed(url("http://x.example/"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"blocked <http://x.example/>"}));
}

TEST(QRLWhitelist, IPv4Addresses) {
    struct Case {
        const char* text;
        bool ipv4;
    } cases[] = {
        {"192.168.0.1", true},     {"0.0.0.0", true},
        {"255.255.255.255", true}, {"10.*.*.1", true},
        {"010.1.1.1", true},       {"256.1.1.1", false},
        {"1.2.3", false},          {"1.2.3.4.5", false},
        {"1..3.4", false},         {"a.b.c.d", false},
        {"1.2.3.-4", false},       {"", false},
        {"1.2.3.4 ", false},       {"99999999999999999999.1.1.1", false},
    };
    QRLWhitelist whitelist(kDefaults);
    // A star may stand for a part and a leading zero is accepted, but there must be exactly four
    // parts, numbers from 0 to 255, with nothing around them. The long run of nines exceeds a
    // signed 64-bit integer and has to be refused, not wrapped around or thrown on.
    for (const auto& c : cases) EXPECT_EQ(whitelist.isIPv4Address(c.text), c.ipv4) << c.text;
}

TEST(QRLWhitelistPattern, PatternTexts) {
    struct Case {
        const char* pattern;
        bool wildcards;
        const char* regex;
    } cases[] = {
        {"/docs/*", true, "\\/docs(\\/.*)?$"},    {"/*.js", true, "\\/.*\\.js$"},
        {"/a*b/", true, "\\/a.*b\\/$"},           {"a*b", false, "a\\*b$"},
        {"example.org", false, "example\\.org$"}, {"", false, "$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QRLWhitelistPattern::regexFromPattern(c.pattern, c.wildcards), c.regex);

    // An absent host means that the URL must have none, while an absent path sets no limit:
    // "text/plain,x" passes.
    QRLWhitelistPattern hostless("data", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(hostless.matches(url("data:text/plain,x")));
    EXPECT_FALSE(hostless.matches(url("data://host/x")));
    QRLWhitelistPattern everything(std::nullopt, "*", "*", "/*");
    EXPECT_TRUE(everything.matches(url("x-any://h:1/p")));
    QRLWhitelistPattern invalid("http", "\xff", std::nullopt,
                                std::nullopt);  // cannot compile: admits nothing
    EXPECT_FALSE(invalid.matches(url("http://anything/")));
}

// The whitelist is built once and then only read, from the main thread and the URL-loading
// threads at once. Run under ThreadSanitizer (QRL_SANITIZE=thread) this shows the reads are safe.
TEST(QRLWhitelist, ConcurrentQuestionsFromSeveralThreads) {
    const QRLWhitelist whitelist(
        withDefaults({"*.example.org", "http://docs.example.com/api/*", "example.net:8080",
                      "qrl-default-scheme://mirror.example", "myapp://cb"}));
    std::vector<Platform::URL> urls;
    for (const char* text :
         {"http://a.example.org/x", "https://evil.org/", "http://docs.example.com/api/v1",
          "http://docs.example.com/apix", "http://example.net:8080/", "http://example.net/",
          "https://mirror.example/file", "myapp://cb", "myapp://other", "file:///a",
          "mailto:x@y"}) {
        urls.push_back(url(text));
    }
    std::vector<bool> expected;
    // One thread takes the answers first, without logging, as the reference for the others. The
    // literal list below checks them too, so the threads cannot merely agree on a wrong answer.
    for (const auto& u : urls) expected.push_back(whitelist.URLIsAllowed(u, false));
    EXPECT_EQ(expected, (std::vector<bool>{true, false, true, false, true, false, true, true, false,
                                           true, false}));

    LogCapture log;  // rejection lines of the logging questions land here, from every thread
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is copied because the loop goes on changing it while the threads run. The other
        // variables are held by reference, which is valid because the threads are joined before
        // the test returns.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (std::size_t i = 0; i < urls.size(); ++i) {
                    // Round plus thread number alternates the logging, so logging and silent
                    // questions overlap, and each thread logs in 100 of its 200 rounds.
                    const bool logFailure = (round + t) % 2 == 0;
                    if (whitelist.URLIsAllowed(urls[i], logFailure) != expected[i]) ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Eight threads, 100 logging rounds each and the 5 refused URLs out of 11 give 4000 lines. A
    // smaller count would mean that lines were lost between threads.
    EXPECT_EQ(log.countContaining("ERROR whitelist rejection"), 8u * 100u * 5u);
}

}  // namespace
