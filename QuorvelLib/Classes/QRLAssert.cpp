#include "QuorvelLib/Classes/QRLAssert.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Foundation/Log.h"

void QRLAssertionFailure(std::string_view sourceName, const std::string& message) {
    const std::string line = QRLFormat("*** Assertion failure in %@: %@", sourceName, message);
    // The message goes to an installed sink and, in any case, to the terminal.
    if (auto sink = Platform::Log::setSink({})) sink(line);
    Platform::Log::write(line);
    std::fflush(stderr);
    std::abort();
}
