#pragma once
// A small HTTP/1.1 server on 127.0.0.1 that keeps every request exactly as it came: the head's
// field lines in order and the body's bytes (read by its Content-Length, or by chunks when it was
// sent chunked — which the request then records). For checks of what a client sends, byte for
// byte, including multipart bodies. One connection at a time; each answer closes its connection.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace net_testing {

class RawHttpServer {
  public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string body;
        bool chunked = false;
        /// Every value of the field `name` (compared without regard to case).
        std::vector<std::string> values(const std::string& name) const;
        std::string value(const std::string& name) const;
    };
    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string body;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

  private:
    void serve();
    void handle(int client);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace net_testing
