#pragma once
// The read end of a bound stream pair: a request's streamed body as its connection reads it.
// Reading never blocks. Released, it closes itself, so the writer stops.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Platform {

class BoundStreamPair;

class ReadStream {
  public:
    /// What read() gives when no byte is there yet but more may come.
    static constexpr long kWouldBlock = -2;

    explicit ReadStream(std::shared_ptr<BoundStreamPair> pair) : pair_(std::move(pair)) {}
    ~ReadStream();
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;

    /// Copies up to `length` bytes that are there: the count, 0 once the write end is closed and
    /// everything was read, kWouldBlock when nothing is there yet, -1 after close().
    long read(std::uint8_t* buffer, std::size_t length);
    /// `handler` runs on the writing thread whenever bytes arrive or the write end closes.
    void setBytesAvailableHandler(std::function<void()> handler);
    /// No more reading: a waiting and every later write fails.
    void close();

  private:
    std::shared_ptr<BoundStreamPair> pair_;
};

}  // namespace Platform
