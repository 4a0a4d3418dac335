#pragma once
// The platform's log: one line per call on standard error, prefixed like the platform's own
// ("2026-12-18 09:13:54.456 quorvel[pid:tid] text"). Tests install a sink to read the lines.
#include <functional>
#include <string>
#include <string_view>

#include "Platform/Foundation/QRLFormat.h"

namespace Platform {

class Log {
  public:
    using Sink = std::function<void(const std::string& line)>;

    /// Writes one line (without prefix when a sink is installed).
    static void write(std::string_view text);

    /// Replaces the sink; an empty sink restores standard error. Gives the previous sink.
    static Sink setSink(Sink sink);
};

}  // namespace Platform

/// The platform's log call: fills `format` with QRLFormat and writes one line.
template <class... A>
void QRLLog(std::string_view format, const A&... args) {
    Platform::Log::write(QRLFormat(format, args...));
}
