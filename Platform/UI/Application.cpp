/*
 * Keeps the application's observers and passes each event on in a fixed order: delegate,
 * notification centre, observers. Registration and delivery assert the main thread, which is why
 * the observer map has no lock.
 */
#include "Platform/UI/Application.h"

#include <vector>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace Platform {
ServiceSlot<Application>& Application::slot() {
    static ServiceSlot<Application> application;
    return application;
}

std::size_t Application::addObserver(Observer observer) {
    assertMainThread("Application::addObserver");
    // Ids count up from 1 and are not reused after a removal, so an old id does not remove a newer
    // observer.
    const auto id = nextObserverId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void Application::removeObserver(std::size_t id) {
    assertMainThread("Application::removeObserver");
    observers_.erase(id);
}

void Application::post(ApplicationEvent event) {
    assertMainThread("Application::post");
    if (delegate_) {
        switch (event) {
            case ApplicationEvent::willResignActive:
                delegate_->applicationWillResignActive(*this);
                break;
            case ApplicationEvent::didBecomeActive:
                delegate_->applicationDidBecomeActive(*this);
                break;
            case ApplicationEvent::didEnterBackground:
                delegate_->applicationDidEnterBackground(*this);
                break;
            case ApplicationEvent::willEnterForeground:
                delegate_->applicationWillEnterForeground(*this);
                break;
            case ApplicationEvent::willTerminate:
                delegate_->applicationWillTerminate(*this);
                break;
        }
    }
    // Then the application-wide notification every component may observe.
    NotificationCenter::defaultCenter().post(notificationNameForApplicationEvent(event));
    // Observers may change the map while it is being delivered to, so the pass walks a snapshot of
    // ids. With 1, 2 and 3 registered, if 1 removes 2 and adds 4, then 3 still hears this event, 2
    // is skipped and 4 waits for the next.
    std::vector<std::size_t> ids;
    for (const auto& entry : observers_) ids.push_back(entry.first);
    for (const auto id : ids) {
        const auto it = observers_.find(id);
        if (it == observers_.end()) continue;  // removed by an earlier observer
        const Observer observer = it->second;  // a copy: the observer may remove itself
        observer(event);
    }
}

}  // namespace Platform
