#pragma once
// An error as the platform reports it: a domain, a code, a description and, for URL loads, the
// URL that failed, and, where the platform gives one, the reason behind the failure. The codes of
// kURLErrorDomain are the platform's URL-loading codes; the web view reports a cancelled load as
// kURLErrorCancelled (-999) whatever engine runs underneath.
#include <optional>
#include <string>

namespace Platform {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr long kURLErrorCancelled = -999;
inline constexpr long kURLErrorTimedOut = -1001;
inline constexpr long kURLErrorUnsupportedURL = -1002;

class PlatformError {
  public:
    PlatformError(std::string domain, long code, std::string localizedDescription,
                  std::optional<std::string> failingURL = std::nullopt,
                  std::optional<std::string> localizedFailureReason = std::nullopt)
        : domain_(std::move(domain)),
          code_(code),
          description_(std::move(localizedDescription)),
          failingURL_(std::move(failingURL)),
          failureReason_(std::move(localizedFailureReason)) {}

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const std::string& localizedDescription() const { return description_; }
    const std::optional<std::string>& failingURL() const { return failingURL_; }
    /// Why the failure happened, when the platform knows more than the description says.
    const std::optional<std::string>& localizedFailureReason() const { return failureReason_; }
    /// What the user can do about the failure, where the platform suggests something.
    const std::optional<std::string>& localizedRecoverySuggestion() const {
        return recoverySuggestion_;
    }
    PlatformError& setLocalizedRecoverySuggestion(std::string suggestion) {
        recoverySuggestion_ = std::move(suggestion);
        return *this;
    }

    /// The platform's printed form of an error, for log lines that print the whole error:
    /// "Error Domain=<domain> Code=<code> "<description>"".
    std::string description() const;

  private:
    std::string domain_;
    long code_;
    std::string description_;
    std::optional<std::string> failingURL_;
    std::optional<std::string> failureReason_;
    std::optional<std::string> recoverySuggestion_;
};

}  // namespace Platform
