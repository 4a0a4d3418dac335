#pragma once
// One named stopwatch of QRLTimer: when it started and when it was stopped.
#include <chrono>
#include <string>

class QRLTimerItem {
  public:
    using Clock = std::chrono::steady_clock;

    QRLTimerItem(std::string name, Clock::time_point started)
        : _name(std::move(name)), _started(started) {}

    /// Logs "[QRLTimer][<name>] <milliseconds from start to end>ms", six decimals.
    void log() const;

    const std::string& name() const { return _name; }
    Clock::time_point started() const { return _started; }
    Clock::time_point ended() const { return _ended; }
    void setName(std::string name) { _name = std::move(name); }
    void setStarted(Clock::time_point t) { _started = t; }
    void setEnded(Clock::time_point t) { _ended = t; }

  private:
    std::string _name;
    Clock::time_point _started;
    Clock::time_point _ended;
};
