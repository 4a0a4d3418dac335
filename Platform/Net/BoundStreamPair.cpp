/*
 * Joins a writer and a reader through a ring buffer of fixed size held in a shared State. write()
 * blocks until there is room, while read() returns at once, so the reader learns of new data
 * through the handler that notifyReader() calls. Closing the write end lets the reader drain the
 * rest before it sees the end; closing the read end wakes a waiting writer with an error.
 */
#include "Platform/Net/BoundStreamPair.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Net/ReadStream.h"
#include "Platform/Net/WriteStream.h"

namespace Platform {

struct BoundStreamPair::State {
    std::mutex mutex;
    std::condition_variable space;  // the writer waits here for room
    std::vector<std::uint8_t> ring;
    std::size_t head = 0;  // next byte to read
    // Under the mutex, head stays below the ring's size and count at or below it; the write
    // position is derived from the two.
    std::size_t count = 0;
    bool readClosed = false;
    bool writeClosed = false;
    int writeError = 0;
    std::function<void()> bytesAvailable;
};

std::pair<std::shared_ptr<ReadStream>, std::shared_ptr<WriteStream>> BoundStreamPair::create(
    std::size_t bufferSize) {
    auto pair = std::make_shared<BoundStreamPair>(bufferSize);
    return {std::make_shared<ReadStream>(pair), std::make_shared<WriteStream>(pair)};
}

BoundStreamPair::BoundStreamPair(std::size_t bufferSize) : state_(std::make_shared<State>()) {
    // A ring of size zero could never have room and would leave the writer waiting, so one byte is
    // the least.
    state_->ring.resize(bufferSize == 0 ? 1 : bufferSize);
}

long BoundStreamPair::read(std::uint8_t* buffer, std::size_t length) {
    bool freed = false;
    long result;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->readClosed) return -1;
        if (state_->count == 0) return state_->writeClosed ? 0 : ReadStream::kWouldBlock;
        const std::size_t size = state_->ring.size();
        std::size_t copied = 0;
        // Copies at most up to the ring's end in each round. With size 8, head 6 and count 5, a
        // large read takes 2 bytes, wraps head to 0 and takes 3 more.
        while (copied < length && state_->count > 0) {
            const std::size_t run = std::min({length - copied, state_->count, size - state_->head});
            std::memcpy(buffer + copied, state_->ring.data() + state_->head, run);
            copied += run;
            state_->head = (state_->head + run) % size;
            state_->count -= run;
        }
        freed = copied > 0;
        result = static_cast<long>(copied);
    }
    if (freed) state_->space.notify_all();
    return result;
}

void BoundStreamPair::setBytesAvailableHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->bytesAvailable = std::move(handler);
}

void BoundStreamPair::closeReadEnd() {
    {
        std::lock_guard lock(state_->mutex);
        state_->readClosed = true;
        state_->bytesAvailable = nullptr;
    }
    state_->space.notify_all();
}

bool BoundStreamPair::openWriteEnd() {
    std::lock_guard lock(state_->mutex);
    return !state_->readClosed && !state_->writeClosed;
}

long BoundStreamPair::write(const std::uint8_t* bytes, std::size_t length) {
    std::size_t written = 0;
    {
        std::unique_lock lock(state_->mutex);
        const std::size_t size = state_->ring.size();
        state_->space.wait(lock, [&] { return state_->readClosed || state_->count < size; });
        if (state_->readClosed) {
            state_->writeError = EPIPE;
            return -1;
        }
        // May take fewer bytes than offered; the caller gets the number taken. With size 8, head 6
        // and count 1, writing 4 bytes puts 1 at index 7 and 3 from index 0, where room is the 6
        // bytes before head.
        while (written < length && state_->count < size) {
            const std::size_t tail = (state_->head + state_->count) % size;
            const std::size_t room =
                tail >= state_->head || state_->count == 0 ? size - tail : state_->head - tail;
            const std::size_t run = std::min({length - written, size - state_->count, room});
            std::memcpy(state_->ring.data() + tail, bytes + written, run);
            written += run;
            state_->count += run;
        }
    }
    notifyReader();
    return static_cast<long>(written);
}

void BoundStreamPair::closeWriteEnd() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->writeClosed) return;
        state_->writeClosed = true;
    }
    notifyReader();
}

int BoundStreamPair::writeError() const {
    std::lock_guard lock(state_->mutex);
    return state_->writeError;
}

// The handler is copied under the lock and called outside it, so that it can call read(), which
// takes the same mutex.
void BoundStreamPair::notifyReader() {
    std::function<void()> handler;
    {
        std::lock_guard lock(state_->mutex);
        handler = state_->bytesAvailable;
    }
    if (handler) handler();
}

}  // namespace Platform
