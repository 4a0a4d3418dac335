/*
 * Swaps its own sink into the log for as long as it lives and stores each line under a mutex,
 * which the readers take as well.
 */
#include "Platform/Testing/LogCapture.h"

#include <algorithm>

namespace Platform::Testing {

LogCapture::LogCapture() {
    // The sink captures this object's address. Nested captures must end in reverse order, since
    // each destructor puts back the sink it replaced.
    previous_ = Log::setSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() {
    Log::setSink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can go through it while logging continues.
    return lines_;
}

std::size_t LogCapture::count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

std::size_t LogCapture::countContaining(const std::string& part) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(),
                      [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace Platform::Testing
