#include "Platform/Dispatch/MainQueue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Platform {
namespace {
std::shared_ptr<MainQueue>& installed() {
    static std::shared_ptr<MainQueue> queue;
    return queue;
}
}  // namespace

MainQueue& MainQueue::shared() {
    auto& q = installed();
    if (!q) {
        std::fputs("quorvel: no main queue installed\n", stderr);
        std::abort();
    }
    return *q;
}

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
    installed() = std::move(queue);
}

bool MainQueue::isInstalled() {
    return installed() != nullptr;
}

}  // namespace Platform
