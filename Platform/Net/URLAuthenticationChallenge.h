#pragma once
// A question a connection asks its delegate before it goes on: for HTTPS, whether to trust the
// server (the server-trust method). The delegate answers once, at once or later from any thread,
// with one of the sender's answers; a challenge released unanswered gets the default handling.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Platform {

inline constexpr const char* kURLAuthenticationMethodServerTrust =
    "NSURLAuthenticationMethodServerTrust";
inline constexpr const char* kURLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";

class URLAuthenticationChallenge {
  public:
    struct ProtectionSpace {
        std::string host;
        int port = 0;
        std::string protocol;  // "https"
        std::string authenticationMethod;
    };
    /// The server whose certificate chain is in question.
    struct ServerTrust {
        std::string host;
        int port = 0;
    };
    /// An answer's credential; one made from a server trust accepts that server's certificate
    /// chain without validating it.
    struct Credential {
        std::optional<ServerTrust> trust;
    };

    enum class Disposition {
        useCredential,
        continueWithoutCredential,
        performDefaultHandling,
        cancel
    };
    using Answer = std::function<void(Disposition, std::optional<Credential>)>;

    URLAuthenticationChallenge(ProtectionSpace protectionSpace,
                               std::optional<ServerTrust> serverTrust, Answer answer);
    ~URLAuthenticationChallenge();
    URLAuthenticationChallenge(const URLAuthenticationChallenge&) = delete;
    URLAuthenticationChallenge& operator=(const URLAuthenticationChallenge&) = delete;

    const ProtectionSpace& protectionSpace() const { return protectionSpace_; }
    /// Present for the server-trust method.
    const std::optional<ServerTrust>& serverTrust() const { return serverTrust_; }
    static Credential credentialForTrust(const ServerTrust& trust) { return Credential{trust}; }

    // The sender's answers; the first one counts.
    void useCredential(const Credential& credential);
    void continueWithoutCredential();
    void performDefaultHandling();
    void cancel();

  private:
    void answer(Disposition disposition, std::optional<Credential> credential);

    ProtectionSpace protectionSpace_;
    std::optional<ServerTrust> serverTrust_;
    std::mutex mutex_;
    Answer answer_;  // emptied by the first answer
};

}  // namespace Platform
