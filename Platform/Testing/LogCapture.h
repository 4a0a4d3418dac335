#pragma once
// Collects the log lines written while it lives, instead of printing them (thread-safe).
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.h"

namespace Platform::Testing {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    /// Number of lines equal to `line`.
    std::size_t count(const std::string& line) const;
    /// Number of lines that contain `part`.
    std::size_t countContaining(const std::string& part) const;
    bool contains(const std::string& part) const { return countContaining(part) > 0; }
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    Log::Sink previous_;
};

}  // namespace Platform::Testing
