#pragma once
// The write end of a bound stream pair.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Platform {

class BoundStreamPair;

class WriteStream {
  public:
    /// The stream errors' domain for system error numbers.
    static constexpr long kStreamErrorDomainPOSIX = 1;

    struct StreamError {
        long domain = 0;
        long error = 0;
    };

    explicit WriteStream(std::shared_ptr<BoundStreamPair> pair) : pair_(std::move(pair)) {}
    ~WriteStream();
    WriteStream(const WriteStream&) = delete;
    WriteStream& operator=(const WriteStream&) = delete;

    /// False when the read end is already closed.
    bool open();
    /// Writes some of the bytes, waiting while the buffer is full: the count written, or -1 when
    /// the stream is not open or the read end was closed (streamError tells which).
    long write(const std::uint8_t* bytes, std::size_t length);
    /// The error of the last failed write; domain 0 when there was none.
    StreamError streamError() const;
    /// The reader reads to the end of what was written, then sees the end of the stream.
    void close();

  private:
    std::shared_ptr<BoundStreamPair> pair_;
    bool opened_ = false;
    bool closed_ = false;
};

}  // namespace Platform
