// Base64 encode and decode of large buffers against OpenSSL's block codec, measured in the same
// run. Each iteration times our call and OpenSSL's on the same input back to back, so both see
// the same cache and frequency conditions; the reported time is ours, and the counters give
// OpenSSL's throughput and the ratio ours/OpenSSL (above 1 means we are faster). Throughput is
// counted in raw bytes both ways: bytes encoded, bytes decoded to.
//
// Two pairs per direction:
// - "NewBuffer": our API as the bridge uses it (a fresh text or byte buffer per call) against
//   OpenSSL writing into a buffer allocated for that call, so both pay for fresh memory;
// - "IntoBuffer": the codec alone, ours and OpenSSL's writing into buffers allocated once.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QuorvelLib/Classes/QRLBase64.h"

namespace {

using Clock = std::chrono::steady_clock;

QRLData randomBytes(std::size_t n) {
    std::mt19937_64 rng(42);
    QRLData bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Times `ours` and `theirs` back to back in every iteration and reports both.
template <typename Ours, typename Theirs>
void measurePair(benchmark::State& state, std::size_t bytesPerIteration, Ours ours, Theirs theirs) {
    std::chrono::duration<double> oursTotal{0};
    std::chrono::duration<double> theirsTotal{0};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        theirs();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        oursTotal += t1 - t0;
        theirsTotal += t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double bytes =
        static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIteration);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["openssl_bytes_per_second"] = benchmark::Counter(bytes / theirsTotal.count());
    state.counters["ratio"] = theirsTotal.count() / oursTotal.count();
}

void BM_EncodeNewBuffer(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const QRLData input = randomBytes(n);
    bool same = true;
    measurePair(
        state, n,
        [&] {
            std::string text = qrl_base64EncodedString(input);
            benchmark::DoNotOptimize(text.data());
        },
        [&] {
            std::unique_ptr<unsigned char[]> out(
                new unsigned char[QRLBase64::encodedLength(n) + 1]);
            const int written = EVP_EncodeBlock(out.get(), input.data(), static_cast<int>(n));
            benchmark::DoNotOptimize(out.get());
            same = same && static_cast<std::size_t>(written) == QRLBase64::encodedLength(n);
        });
    if (!same) state.SkipWithError("OpenSSL encoded a different length");
}

void BM_EncodeIntoBuffer(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const QRLData input = randomBytes(n);
    std::vector<char> ours(QRLBase64::encodedLength(n));
    std::vector<unsigned char> theirs(QRLBase64::encodedLength(n) + 1);
    measurePair(
        state, n, [&] { QRLBase64::encode(input.data(), n, ours.data()); },
        [&] { EVP_EncodeBlock(theirs.data(), input.data(), static_cast<int>(n)); });
    if (!std::equal(ours.begin(), ours.end(), theirs.begin())) state.SkipWithError("texts differ");
}

void BM_DecodeNewBuffer(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string text = qrl_base64EncodedString(randomBytes(n));
    bool complete = true;
    measurePair(
        state, n,
        [&] {
            QRLData bytes = qrl_dataFromBase64String(text);
            benchmark::DoNotOptimize(bytes.data());
            complete = complete && bytes.size() == n;
        },
        [&] {
            std::unique_ptr<unsigned char[]> out(new unsigned char[text.size() / 4 * 3]);
            const int written =
                EVP_DecodeBlock(out.get(), bytesOf(text), static_cast<int>(text.size()));
            benchmark::DoNotOptimize(out.get());
            complete = complete && written >= 0;
        });
    if (!complete) state.SkipWithError("decoding failed");
}

void BM_DecodeIntoBuffer(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const QRLData input = randomBytes(n);
    const std::string text = qrl_base64EncodedString(input);
    QRLData ours(QRLBase64::maxDecodedLength(text.size()));
    std::vector<unsigned char> theirs(text.size() / 4 * 3);
    std::size_t produced = 0;
    measurePair(
        state, n, [&] { produced = QRLBase64::decode(text.data(), text.size(), ours.data()); },
        [&] { EVP_DecodeBlock(theirs.data(), bytesOf(text), static_cast<int>(text.size())); });
    // OpenSSL counts the padding of the last group as output bytes; we do not.
    if (produced != n || !std::equal(input.begin(), input.end(), theirs.begin()))
        state.SkipWithError("decoded bytes differ");
}

constexpr std::int64_t kMiB = 1 << 20;

}  // namespace

BENCHMARK(BM_EncodeNewBuffer)
    ->Arg(kMiB)
    ->Arg(64 * kMiB)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeIntoBuffer)
    ->Arg(kMiB)
    ->Arg(64 * kMiB)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeNewBuffer)
    ->Arg(kMiB)
    ->Arg(64 * kMiB)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeIntoBuffer)
    ->Arg(kMiB)
    ->Arg(64 * kMiB)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
