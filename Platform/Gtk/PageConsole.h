#pragma once
// The page's own console on standard error: a script in the page's world passes every
// console.log, info, warn, error and debug call and every uncaught exception or unhandled
// rejection to the web view's script-message channel "quorvelConsole", and each message becomes
// one log line with its level ("[console.error] text"), an exception also with its source and
// line ("[uncaught exception] text (source:line)"). The page may post to the channel itself;
// what it posts is only ever printed as text, and a malformed message is reported as such.
#include <string>

#include "Platform/Foundation/QRLValue.h"

namespace Platform::PageConsole {

inline constexpr char kChannelName[] = "quorvelConsole";

/// The forwarding script; it keeps the page's own console output as it was.
const std::string& script();

/// Writes the log line of one posted message.
void print(const QRLValue& message);

}  // namespace Platform::PageConsole
