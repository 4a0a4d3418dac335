/*
 * Forwards the writing side to the shared pair, with two flags that make a write before a
 * successful open or after close return -1 without reaching the pair.
 */
#include "Platform/Net/WriteStream.h"

#include "Platform/Net/BoundStreamPair.h"

namespace Platform {

WriteStream::~WriteStream() {
    close();
}

bool WriteStream::open() {
    opened_ = pair_->openWriteEnd();
    return opened_;
}

long WriteStream::write(const std::uint8_t* bytes, std::size_t length) {
    if (!opened_ || closed_) return -1;
    return pair_->write(bytes, length);
}

WriteStream::StreamError WriteStream::streamError() const {
    const int error = pair_->writeError();
    return error ? StreamError{kStreamErrorDomainPOSIX, error} : StreamError{};
}

void WriteStream::close() {
    // The destructor closes again after an explicit close.
    if (closed_) return;
    closed_ = true;
    pair_->closeWriteEnd();
}

}  // namespace Platform
