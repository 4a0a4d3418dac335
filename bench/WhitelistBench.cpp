// URLIsAllowed on a whitelist of 50 entries (20 plain hosts, 10 "*." subdomains, 10 paths ending
// in "/*", 5 with ports, 5 custom schemes) against a fixed mix of 1,000 URLs, half of them
// allowed; rejection lines go to a sink that discards them. The target is at least 1,000,000
// decisions per second on one core. The worst single URL (a refused http URL, which every
// pattern is tried against) is measured on its own.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "QuorvelLib/Classes/QRLWhitelist.h"

namespace {

// Custom schemes are letters and hyphens only, as the entry grammar reads them.
std::string scheme(int i) {
    // The argument has to stay within 0 to 25 to give a letter; the callers pass 0 to 4, which
    // yields app-a to app-e.
    return std::string("app-") + static_cast<char>('a' + i);
}

// The three local schemes come on top of the 50 entries, so the whitelist is built from 53
// strings.
std::vector<std::string> entries() {
    std::vector<std::string> list = {"file:///*", "content:///*", "data:///*"};
    for (int i = 0; i < 20; ++i) list.push_back("host" + std::to_string(i) + ".example.com");
    for (int i = 0; i < 10; ++i) list.push_back("*.sub" + std::to_string(i) + ".example.org");
    // Host number and path version go together: docs3 is listed only for /api/v3/, which the
    // refused half of the mix relies on.
    for (int i = 0; i < 10; ++i)
        list.push_back("https://docs" + std::to_string(i) + ".example.net/api/v" +
                       std::to_string(i) + "/*");
    for (int i = 0; i < 5; ++i)
        list.push_back("ports" + std::to_string(i) + ".example.io:" + std::to_string(8080 + i));
    for (int i = 0; i < 5; ++i) list.push_back(scheme(i) + "://callback/*");
    return list;
}

// 1,000 URLs, every other one allowed, in a fixed shuffled order.
std::vector<Platform::URL> urlMix() {
    std::vector<std::string> allowed, refused;
    for (int i = 0; allowed.size() < 500; ++i) {
        // Both values come from i, so the case limits the numbers it sees. In case 1, n is 1 or 6,
        // and in case 3, i % 5 is 3, giving ports3 with port 8083 each time.
        const int k = i % 5, n = i % 10;
        switch (k) {
            case 0:
                allowed.push_back("https://host" + std::to_string(i % 20) + ".example.com/page/" +
                                  std::to_string(i));
                break;
            case 1:
                allowed.push_back("http://a" + std::to_string(i) + ".sub" + std::to_string(n) +
                                  ".example.org/x?q=" + std::to_string(i));
                break;
            case 2:
                allowed.push_back("https://docs" + std::to_string(n) + ".example.net/api/v" +
                                  std::to_string(n) + "/items/" + std::to_string(i));
                break;
            case 3:
                allowed.push_back("http://ports" + std::to_string(i % 5) +
                                  ".example.io:" + std::to_string(8080 + i % 5) + "/s");
                break;
            default:
                allowed.push_back(scheme(i % 5) + "://callback/token" + std::to_string(i));
                break;
        }
    }
    for (int i = 0; refused.size() < 500; ++i) {
        const int k = i % 5, n = i % 10;
        switch (k) {
            case 0:
                refused.push_back("https://evil" + std::to_string(i) + ".example.com/page");
                break;
            case 1:
                // The listed domain is here only the front part of a longer host, so a "*."
                // pattern has to be matched up to the end of the host to refuse it.
                refused.push_back("http://sub" + std::to_string(n) + ".example.org.attacker.net/");
                break;
            case 2:
                // The host is listed, but only under its /api/ path, so the refusal depends on the
                // path.
                refused.push_back("https://docs" + std::to_string(n) + ".example.net/admin/" +
                                  std::to_string(i));
                break;
            case 3:
                // The entry names a port, 8083 for ports3, and this URL has none, so a matching
                // host alone must not be enough.
                refused.push_back("http://ports" + std::to_string(i % 5) + ".example.io/no-port");
                break;
            default:
                // The scheme is listed with the host "callback" only.
                refused.push_back(scheme(i % 5) + "://elsewhere/" + std::to_string(i));
                break;
        }
    }
    std::vector<Platform::URL> mix;
    for (std::size_t i = 0; i < 500; ++i) {
        // The result is dereferenced unchecked, so each text generated above must parse as a URL.
        mix.push_back(*Platform::URL::URLWithString(allowed[i]));
        mix.push_back(*Platform::URL::URLWithString(refused[i]));
    }
    // The constant seed keeps runs comparable, and shuffling breaks the strict allowed, refused
    // alternation that branch prediction could learn.
    std::shuffle(mix.begin(), mix.end(), std::mt19937(20240611));
    return mix;
}

// Swaps the log sink for the lifetime of the object and puts the former one back on destruction,
// so one benchmark does not affect the next.
struct DiscardLog {
    DiscardLog() {
        previous = Platform::Log::setSink([](const std::string&) {});
    }
    ~DiscardLog() { Platform::Log::setSink(previous); }
    Platform::Log::Sink previous;
};

void BM_URLIsAllowedMix(benchmark::State& state) {
    DiscardLog discard;
    const QRLWhitelist whitelist(entries());
    const auto mix = urlMix();
    std::size_t allowedCount = 0;
    // An untimed pass, without logging, proves the mix is what the figures claim before anything
    // is measured.
    for (const auto& url : mix) allowedCount += whitelist.URLIsAllowed(url, false) ? 1 : 0;
    // After this call the timed loop below runs no iterations, and the benchmark is reported as an
    // error.
    if (allowedCount != 500) state.SkipWithError("the URL mix is not half allowed");
    std::size_t decisions = 0;
    for (auto _ : state) {
        for (const auto& url : mix) benchmark::DoNotOptimize(whitelist.URLIsAllowed(url));
        // One iteration adds 1,000 decisions, so three iterations count 3,000.
        decisions += mix.size();
    }
    state.counters["decisions_per_s"] =
        benchmark::Counter(static_cast<double>(decisions), benchmark::Counter::kIsRate);
}
// The time shown covers the whole mix: 1,000 microseconds per iteration equals 1,000,000 decisions
// per second.
BENCHMARK(BM_URLIsAllowedMix)->Unit(benchmark::kMicrosecond);

void BM_URLIsAllowedWorstRefusedHttp(benchmark::State& state) {
    DiscardLog discard;
    const QRLWhitelist whitelist(entries());
    const auto url = *Platform::URL::URLWithString(
        "http://not-listed.example.com/some/longer/path/index.html?x=1");
    if (whitelist.URLIsAllowed(url, false)) state.SkipWithError("the worst URL is allowed");
    for (auto _ : state) benchmark::DoNotOptimize(whitelist.URLIsAllowed(url));
    // Each iteration makes one decision, so the iteration count serves as the decision count.
    state.counters["decisions_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_URLIsAllowedWorstRefusedHttp)->Unit(benchmark::kNanosecond);

// The same URL asked without logging: what the decision itself costs, apart from the rejection
// line.
void BM_URLIsAllowedWorstRefusedHttpQuiet(benchmark::State& state) {
    // No sink is swapped here, because the calls below pass false and write no rejection line.
    const QRLWhitelist whitelist(entries());
    const auto url = *Platform::URL::URLWithString(
        "http://not-listed.example.com/some/longer/path/index.html?x=1");
    for (auto _ : state) benchmark::DoNotOptimize(whitelist.URLIsAllowed(url, false));
    state.counters["decisions_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_URLIsAllowedWorstRefusedHttpQuiet)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
