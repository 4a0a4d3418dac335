/*
 * Splits a frame into flagged datagrams on one side and joins them on the other, the flag byte
 * alone telling where a frame ends.
 */
#include "Platform/Gtk/PageChannel.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

namespace Platform {

bool sendPageChannelFrame(int fd, std::string_view frame, bool waitForRoom) {
    std::string piece;
    piece.reserve(std::min(frame.size(), kPageChannelPiece) + 1);
    std::size_t at = 0;
    // Runs once even for an empty frame, sent as a lone 0 flag; 40000 bytes go as 32768 with flag
    // 1, then 7232 with flag 0.
    do {
        const std::size_t n = std::min(kPageChannelPiece, frame.size() - at);
        piece.assign(1, at + n < frame.size() ? '\1' : '\0');
        piece.append(frame.substr(at, n));
        ssize_t sent;
        do {
            sent = ::send(fd, piece.data(), piece.size(),
                          MSG_NOSIGNAL | (waitForRoom ? 0 : MSG_DONTWAIT));
        } while (sent < 0 && errno == EINTR);
        if (sent != static_cast<ssize_t>(piece.size())) return false;
        at += n;
    } while (at < frame.size());
    return true;
}

PageChannelReader::Read PageChannelReader::readPiece(int fd) {
    buffer_.resize(kPageChannelPiece + 1);
    ssize_t got;
    do {
        got = ::recv(fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::nothingYet;
    // Zero means the peer has closed, since even an empty frame's datagram holds its flag byte.
    if (got <= 0) return Read::closed;
    // A finished frame stays in frame() until the next piece arrives.
    if (complete_) {
        frame_.clear();
        complete_ = false;
    }
    frame_.append(buffer_.data() + 1, static_cast<std::size_t>(got) - 1);
    complete_ = buffer_[0] == '\0';
    return complete_ ? Read::frame : Read::nothingYet;
}

}  // namespace Platform
