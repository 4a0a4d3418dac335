#pragma once
// The shared audio session: the category the application's audio runs in, its activation, and
// the microphone permission request where the platform has one. A program on Linux shares the
// sound server with every other one and asks no permission for the microphone (a sandboxed
// application gets it through the desktop portal's device access), so the default session sets
// its category and activates without fail and offers no permission request. Tests install a
// double that refuses or fails on demand.
//
// Threads: main thread. A permission answer may arrive on another thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/PlatformError.h"
#include "Platform/Foundation/ServiceSlot.h"

namespace Platform {

class AudioSession {
  public:
    enum class Category { ambient, playback, record, playAndRecord };

    virtual ~AudioSession() = default;
    /// The installed session; by default the Linux one described above.
    static ServiceSlot<AudioSession>& slot();
    static std::shared_ptr<AudioSession> sharedInstance() { return slot().get(); }

    virtual bool setCategory(Category category, std::optional<PlatformError>* error);
    virtual bool setActive(bool active, std::optional<PlatformError>* error);
    /// Whether requestRecordPermission is offered.
    virtual bool offersRecordPermissionRequest() const { return false; }
    /// Asks for the microphone; `answer` hears the user's choice, possibly on another thread.
    virtual void requestRecordPermission(std::function<void(bool granted)> answer);

    Category category() const { return category_; }
    bool isActive() const { return active_; }

  protected:
    Category category_ = Category::ambient;
    bool active_ = false;
};

}  // namespace Platform
