#include "Platform/Dispatch/MainQueue.h"

#include <cstdio>
#include <cstdlib>

namespace Platform {

ServiceSlot<MainQueue>& MainQueue::slot() {
    static ServiceSlot<MainQueue> queue;
    return queue;
}

MainQueue& MainQueue::shared() {
    // The slot keeps the queue alive; installers replace it only while no other thread uses it.
    MainQueue* const queue = slot().get().get();
    if (!queue) {
        std::fputs("quorvel: no main queue installed\n", stderr);
        std::abort();
    }
    return *queue;
}

}  // namespace Platform
