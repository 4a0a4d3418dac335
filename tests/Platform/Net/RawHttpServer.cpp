/*
 * Accepts connections one after another on a background thread, parses the request by hand, asks
 * the handler for an answer, records the request and sends the answer. serve() waits for clients
 * and handle() takes one from its first byte to its reply. The recorded list is shared with the
 * test's thread and guarded by mutex_; the stop flag is atomic.
 */
#include "Platform/Net/RawHttpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace net_testing {
namespace {

// Blocks until some bytes come and appends them to what is there. False means the client closed
// its side or the read failed.
bool readSome(int fd, std::string& buffer) {
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL keeps a client that has gone
// from killing the process with SIGPIPE; the rest is then dropped.
void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::vector<std::string> RawHttpServer::Request::values(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [field, value] : fields) {
        // Equal lengths are required first, so a name that is only a prefix does not match.
        if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0)
            found.push_back(value);
    }
    return found;
}

// The first value in order of arrival; a missing field and an empty one both give an empty string.
std::string RawHttpServer::Request::value(const std::string& name) const {
    const auto all = values(name);
    return all.empty() ? std::string() : all.front();
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    // The address was bound with port 0, so the system chose the port and it has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, once the socket listens and port_ is set.
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    // The order matters: the thread sees the flag and ends, and only then is the socket it polls
    // closed. A request in progress is finished first.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string RawHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawHttpServer::Request> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawHttpServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // Waits at most 20 ms, so the stop flag is looked at regularly even when no client comes.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        handle(client);
        ::close(client);
    }
}

void RawHttpServer::handle(int client) {
    std::string buffer;
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!readSome(client, buffer)) return;
    }
    Request request;
    std::string head = buffer.substr(0, headEnd);
    // The last read may have gone past the head, so these are the first bytes of the body, if
    // there are any.
    std::string rest = buffer.substr(headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto space = requestLine.find(' ');
    request.method = requestLine.substr(0, space);
    // In "POST /up HTTP/1.1" the spaces are at 4 and 8, so this takes 3 characters from 5: "/up".
    request.target = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
    // lineEnd is the CRLF before the field to read; the last field has none after it and runs to
    // the end of the head. Lines without a colon are skipped.
    while (lineEnd != std::string::npos) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(
            lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request.fields.emplace_back(line.substr(0, colon), value);
        }
        lineEnd = next;
    }
    if (strcasecmp(request.value("Transfer-Encoding").c_str(), "chunked") == 0) {
        request.chunked = true;
        for (;;) {  // chunk size line, data, CRLF; a zero-sized chunk ends it
            std::size_t sizeEnd;
            while ((sizeEnd = rest.find("\r\n")) == std::string::npos) {
                if (!readSome(client, rest)) return;
            }
            const std::size_t size = std::strtoul(rest.c_str(), nullptr, 16);
            // For "5\r\nhello\r\n" sizeEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes must be there; 5 are
            // taken from offset 3 and all 10 erased.
            while (rest.size() < sizeEnd + 2 + size + 2) {
                if (!readSome(client, rest)) return;
            }
            request.body += rest.substr(sizeEnd + 2, size);
            rest.erase(0, sizeEnd + 2 + size + 2);
            if (size == 0) break;
        }
    } else {
        // Without a Content-Length the text is empty and converts to 0, so the body is empty.
        const std::size_t length =
            std::strtoul(request.value("Content-Length").c_str(), nullptr, 10);
        while (rest.size() < length) {
            if (!readSome(client, rest)) return;
        }
        request.body = rest.substr(0, length);
    }
    const Response response = handler_(request);
    {
        // Recorded before the answer is sent, so a client that has its answer finds its request in
        // requests(). A request cut off earlier is neither recorded nor shown to the handler.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
    for (const auto& [name, value] : response.fields) out += name + ": " + value + "\r\n";
    out +=
        "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    sendAll(client, out);
}

}  // namespace net_testing
