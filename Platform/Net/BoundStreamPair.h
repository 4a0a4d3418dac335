#pragma once
// A bound pair of streams: what is written to the write end can be read from the read end,
// through a buffer of fixed size. The writer blocks while the buffer is full; the reader never
// blocks (a connection's loading thread reads it) and is told when bytes arrive. Closing the
// read end makes every further write fail, so a writer never waits for a reader that is gone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace Platform {

class ReadStream;
class WriteStream;

class BoundStreamPair {
  public:
    /// The two ends of a new pair with a buffer of `bufferSize` bytes.
    static std::pair<std::shared_ptr<ReadStream>, std::shared_ptr<WriteStream>> create(
        std::size_t bufferSize);

    explicit BoundStreamPair(std::size_t bufferSize);

    // The read end.
    long read(std::uint8_t* buffer, std::size_t length);
    void setBytesAvailableHandler(std::function<void()> handler);
    void closeReadEnd();

    // The write end.
    bool openWriteEnd();
    long write(const std::uint8_t* bytes, std::size_t length);
    void closeWriteEnd();
    int writeError() const;

  private:
    void notifyReader();

    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace Platform
