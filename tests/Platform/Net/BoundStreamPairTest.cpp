/*
 * Checks the bounded pipe made by BoundStreamPair: what is written to one end comes out of the
 * other, a full buffer makes the writer wait, and closing the read end releases that writer with
 * an error. The waiting side needs a thread of its own, since a blocked write returns only when
 * the other end reads or closes.
 */
#include "Platform/Net/BoundStreamPair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "Platform/Net/ReadStream.h"
#include "Platform/Net/WriteStream.h"

using Platform::BoundStreamPair;
using Platform::ReadStream;

TEST(BoundStreamPairTest, WriterWaitsForRoomAndReaderGetsEveryByteInOrder) {
    auto [reader, writer] = BoundStreamPair::create(64);
    std::vector<std::uint8_t> sent(10000);
    // The values wrap at 256, so the bytes run 0 to 255 and start again.
    std::iota(sent.begin(), sent.end(), 0);
    std::atomic<int> wakeups{0};
    reader->setBytesAvailableHandler([&] { ++wakeups; });

    // The thread holds its own reference to the write end through the init capture.
    std::thread writing([&, w = writer] {
        ASSERT_TRUE(w->open());
        std::size_t done = 0;
        while (done < sent.size()) {
            const long n = w->write(sent.data() + done, sent.size() - done);
            ASSERT_GT(n, 0);
            EXPECT_LE(n, 64);  // never more than the buffer holds
            done += static_cast<std::size_t>(n);
        }
        w->close();
    });
    std::vector<std::uint8_t> received;
    std::uint8_t buffer[100];
    for (;;) {
        const long n = reader->read(buffer, sizeof buffer);
        // Nothing there yet is told apart first; after that, 0 means the writer closed and the
        // buffer is drained.
        if (n == ReadStream::kWouldBlock) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GE(n, 0);
        if (n == 0) break;
        received.insert(received.end(), buffer, buffer + n);
    }
    writing.join();
    EXPECT_EQ(received, sent);
    EXPECT_GT(wakeups.load(), 0);
}

TEST(BoundStreamPairTest, ClosingTheReadEndFailsAWaitingWriteWithABrokenPipe) {
    auto [reader, writer] = BoundStreamPair::create(16);
    ASSERT_TRUE(writer->open());
    const std::vector<std::uint8_t> bytes(64, 7);
    ASSERT_EQ(writer->write(bytes.data(), bytes.size()), 16);  // fills the buffer
    // 1 stands for "no result yet"; the write is expected to end with -1.
    std::atomic<long> blockedResult{1};
    std::thread writing([&, w = writer] { blockedResult = w->write(bytes.data(), bytes.size()); });
    // Gives the thread time to enter the write, which finds the 16 bytes already taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blockedResult.load(), 1);  // still waiting for room
    reader->close();
    writing.join();
    EXPECT_EQ(blockedResult.load(), -1);
    EXPECT_EQ(writer->streamError().domain, Platform::WriteStream::kStreamErrorDomainPOSIX);
    EXPECT_EQ(writer->streamError().error, EPIPE);
    // A pair whose reader is gone cannot be opened.
    auto [reader2, writer2] = BoundStreamPair::create(16);
    // Drops the test's only reference to the read end, without calling close().
    reader2.reset();
    EXPECT_FALSE(writer2->open());
}
