#pragma once
// Fatal build defects (a missing or malformed config.xml, a broken user-agent lock protocol):
// when the condition does not hold, the assertion message naming the source is written to the
// log and to standard error, and the program stops.
#include <string_view>

#include "Platform/Foundation/QRLFormat.h"

/// Writes "*** Assertion failure in <sourceName>: <message>" and aborts.
[[noreturn]] void QRLAssertionFailure(std::string_view sourceName, const std::string& message);

template <class... A>
void QRLAssert(bool condition, std::string_view sourceName, std::string_view format,
               const A&... args) {
    if (!condition) QRLAssertionFailure(sourceName, QRLFormat(format, args...));
}
