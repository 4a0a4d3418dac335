#include "Platform/Dispatch/RepeatingTimer.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/MainThread.h"

namespace Platform {

namespace {
// A timer that fired faster than the run loop turns would starve every other task.
constexpr double kMinimumInterval = 0.0001;
}  // namespace

RepeatingTimer::RepeatingTimer(double interval, Handler handler)
    : interval_(interval > kMinimumInterval ? interval : kMinimumInterval),
      handler_(std::move(handler)) {}

std::shared_ptr<RepeatingTimer> RepeatingTimer::scheduled(double interval, Handler handler) {
    assertMainThread("RepeatingTimer::scheduled");
    auto timer = std::make_shared<RepeatingTimer>(interval, std::move(handler));
    timer->scheduleNext();
    return timer;
}

void RepeatingTimer::invalidate() {
    valid_ = false;
    handler_ = nullptr;
}

void RepeatingTimer::scheduleNext() {
    std::weak_ptr<RepeatingTimer> weak = weak_from_this();
    MainQueue::shared().after(interval_, [weak] {
        if (auto timer = weak.lock()) timer->fire();
    });
}

void RepeatingTimer::fire() {
    if (!valid_) return;
    scheduleNext();
    // The handler may invalidate (and release) the timer; keep it alive for the call.
    auto self = shared_from_this();
    Handler handler = handler_;
    if (handler) handler();
}

}  // namespace Platform
