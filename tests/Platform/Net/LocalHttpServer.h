#pragma once
// An HTTP or HTTPS server on 127.0.0.1 and a free port, for tests of the connection layer and
// the transfer plugin. The HTTPS server presents a self-signed certificate for 127.0.0.1 made
// at run time (never stored). Routes are cpp-httplib's: add them before start().
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace net_testing {

class LocalHttpServer {
  public:
    enum class Kind { http, https };

    explicit LocalHttpServer(Kind kind = Kind::http);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return *server_; }
    /// Binds a free port and serves on a thread of its own.
    void start();
    int port() const { return port_; }
    /// "http(s)://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;

  private:
    Kind kind_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    int listener_ = -1;
};

/// A port on 127.0.0.1 where nothing listens (bound, then closed).
int unusedPort();

}  // namespace net_testing
