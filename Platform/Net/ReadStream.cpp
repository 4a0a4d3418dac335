/*
 * Forwards the read end's calls to the shared stream pair and closes that end on destruction, so a
 * writer fails instead of waiting.
 */
#include "Platform/Net/ReadStream.h"

#include "Platform/Net/BoundStreamPair.h"

namespace Platform {

ReadStream::~ReadStream() {
    close();
}

long ReadStream::read(std::uint8_t* buffer, std::size_t length) {
    return pair_->read(buffer, length);
}

void ReadStream::setBytesAvailableHandler(std::function<void()> handler) {
    pair_->setBytesAvailableHandler(std::move(handler));
}

void ReadStream::close() {
    pair_->closeReadEnd();
}

}  // namespace Platform
