#include "Platform/Dispatch/MainThread.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Dispatch/MainQueue.h"

namespace Platform {

void assertMainThread(const char* operation) {
    if (!MainQueue::isInstalled() || MainQueue::shared().isMainThread()) return;
    // Written straight to standard error, not through the log: a test's capture sink must not
    // swallow the one line that explains the abort.
    std::fprintf(stderr, "quorvel: %s called off the main thread\n",
                 operation ? operation : "(unnamed)");
    std::fflush(stderr);
    std::abort();
}

}  // namespace Platform
