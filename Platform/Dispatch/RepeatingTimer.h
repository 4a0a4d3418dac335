#pragma once
// A timer on the main queue that fires every `interval` seconds until it is invalidated, like
// the platform's scheduled repeating timer. Each firing is one main-queue task; the next one is
// scheduled when a firing starts, so a slow handler does not make the timer drift further.
// The queue holds the timer only weakly through its pending firing: dropping the last owner
// invalidates it as well.
//
// Main thread only (scheduling, firing and invalidating).
#include <functional>
#include <memory>

namespace Platform {

class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
  public:
    using Handler = std::function<void()>;

    /// Starts a timer whose first firing comes `interval` seconds from now.
    static std::shared_ptr<RepeatingTimer> scheduled(double interval, Handler handler);
    ~RepeatingTimer() = default;

    /// Stops the timer; a firing already queued does nothing. Safe to call from the handler.
    void invalidate();
    bool isValid() const { return valid_; }
    double interval() const { return interval_; }

    RepeatingTimer(double interval, Handler handler);

  private:
    void scheduleNext();
    void fire();

    double interval_;
    Handler handler_;
    bool valid_ = true;
};

}  // namespace Platform
