/*
 * Turns the four possible answers into one call of the stored callback, whichever comes first. The
 * destructor answers too, with the default handling, so a connection waiting on a released
 * challenge still goes on.
 */
#include "Platform/Net/URLAuthenticationChallenge.h"

namespace Platform {

URLAuthenticationChallenge::URLAuthenticationChallenge(ProtectionSpace protectionSpace,
                                                       std::optional<ServerTrust> serverTrust,
                                                       Answer answer)
    : protectionSpace_(std::move(protectionSpace)),
      serverTrust_(std::move(serverTrust)),
      answer_(std::move(answer)) {}

URLAuthenticationChallenge::~URLAuthenticationChallenge() {
    performDefaultHandling();
}

void URLAuthenticationChallenge::useCredential(const Credential& credential) {
    answer(Disposition::useCredential, credential);
}

void URLAuthenticationChallenge::continueWithoutCredential() {
    answer(Disposition::continueWithoutCredential, std::nullopt);
}

void URLAuthenticationChallenge::performDefaultHandling() {
    answer(Disposition::performDefaultHandling, std::nullopt);
}

void URLAuthenticationChallenge::cancel() {
    answer(Disposition::cancel, std::nullopt);
}

void URLAuthenticationChallenge::answer(Disposition disposition,
                                        std::optional<Credential> credential) {
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        // The swap under the lock empties answer_, so of two racing answers one finds the callback
        // and the other does nothing. The callback itself runs unlocked, as it may start further
        // work.
        answer.swap(answer_);
    }
    if (answer) answer(disposition, std::move(credential));
}

}  // namespace Platform
