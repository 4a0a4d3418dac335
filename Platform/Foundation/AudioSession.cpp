#include "Platform/Foundation/AudioSession.h"

namespace Platform {

ServiceSlot<AudioSession>& AudioSession::slot() {
    static ServiceSlot<AudioSession> slot([]() { return std::make_shared<AudioSession>(); });
    return slot;
}

bool AudioSession::setCategory(Category category, std::optional<PlatformError>* /*error*/) {
    category_ = category;
    return true;
}

bool AudioSession::setActive(bool active, std::optional<PlatformError>* /*error*/) {
    active_ = active;
    return true;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> answer) {
    // Nothing to ask on this platform: the microphone is there for the program.
    if (answer) answer(true);
}

}  // namespace Platform
