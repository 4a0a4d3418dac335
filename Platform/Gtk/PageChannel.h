#pragma once
// The page channel: a socket pair between a web view and the extension in its page's web process,
// for page calls (see WebView::callFunctionKeepingLateAnswer). WebKit's own messages pass through
// its IPC threads on both sides; the channel is read straight on each side's main thread, which
// makes a call and its answer more than twice as quick.
//
// The extension asks for a channel when its page is made (kPageChannelMessage); the web view's
// reply carries its end of a new pair (SOCK_SEQPACKET). A datagram is one piece: a flag byte (1:
// more pieces of the same frame follow, 0: the last one) and up to kPageChannelPiece bytes. A
// call's frame is the function's path, a NUL byte and the argument lists; an answer's frame is
// the JSON array of the calls' values. Frames are answered in the order they were sent. The web
// view sends a call only when it fits one piece and the socket has room for it at once (it must
// never block: the page may be waiting for it) and nothing it sent by WebKit's road is still
// unanswered, else as a WebKit message; what it sends by WebKit's road while channel calls are
// unanswered follows a fence message, on which the extension makes those calls first.
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

inline constexpr const char* kPageChannelMessage = "quorvel.page-channel";
inline constexpr std::size_t kPageChannelPiece = 32 * 1024;

/// Sends `frame` as pieces; false when the socket failed or, with `waitForRoom` false, had no
/// room for a piece.
bool sendPageChannelFrame(int fd, std::string_view frame, bool waitForRoom);

/// Gathers the pieces of frames as they are read.
class PageChannelReader {
  public:
    enum class Read { frame, nothingYet, closed };

    /// Reads one piece from `fd` (which must be readable); `frame` once a frame is complete, in
    /// `frame()`.
    Read readPiece(int fd);
    std::string& frame() { return frame_; }

  private:
    std::string buffer_;
    std::string frame_;
    bool complete_ = true;
};

}  // namespace Platform
