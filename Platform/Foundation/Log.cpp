/*
 * Writes each log line either to the installed sink or, prefixed with local time and process and
 * thread ids, to standard error. One mutex covers both the sink and the output, so lines from
 * several threads do not mix and a sink is not replaced while it runs.
 */
#include "Platform/Foundation/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace Platform {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

Log::Sink& currentSink() {
    static Log::Sink sink;
    return sink;
}

std::string prefix() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[96];
    const auto n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    // Milliseconds are padded to three digits: 7 gives ".007".
    std::snprintf(buf + n, sizeof buf - n, ".%03lld quorvel[%d:%ld] ", static_cast<long long>(ms),
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    return buf;
}

}  // namespace

void Log::write(std::string_view text) {
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        // Runs with the mutex held, so a sink must not log or call setSink itself.
        currentSink()(std::string(text));
        return;
    }
    std::string line = prefix();
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

Log::Sink Log::setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    Sink old = std::move(currentSink());
    currentSink() = std::move(sink);
    return old;
}

}  // namespace Platform
