#include "Platform/Net/LocalHttpServer.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace net_testing {
namespace {

struct Certificate {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

// A self-signed P-256 certificate for 127.0.0.1, valid for a day.
Certificate makeCertificate() {
    Certificate made;
    made.key = EVP_EC_gen("P-256");
    made.cert = X509_new();
    X509_set_version(made.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(made.cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(made.cert), 24 * 3600);
    X509_set_pubkey(made.cert, made.key);
    X509_NAME* name = X509_get_subject_name(made.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(made.cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, made.cert, made.cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(made.cert, san, -1);
        X509_EXTENSION_free(san);
    }
    X509_sign(made.cert, made.key, EVP_sha256());
    return made;
}

}  // namespace

LocalHttpServer::LocalHttpServer(Kind kind) : kind_(kind) {
    if (kind == Kind::https) {
        const Certificate certificate = makeCertificate();
        server_ = std::make_unique<httplib::SSLServer>(certificate.cert, certificate.key);
        X509_free(certificate.cert);  // the server's context holds its own references
        EVP_PKEY_free(certificate.key);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Enough threads for many transfers at once, some of them held open by slow routes.
    server_->new_task_queue = [] { return new httplib::ThreadPool(96); };
    // One request per connection: stopping never waits for an idle kept-alive connection.
    server_->set_keep_alive_max_count(1);
    // The library listens with a backlog of 5, which drops connections when many transfers start
    // at once; the socket is kept so start() can listen again with room for them.
    server_->set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listener_ = sock;
    });
}

LocalHttpServer::~LocalHttpServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void LocalHttpServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
    if (listener_ >= 0) ::listen(listener_, 512);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LocalHttpServer::url(const std::string& path) const {
    return std::string(kind_ == Kind::https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + path;
}

int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace net_testing
