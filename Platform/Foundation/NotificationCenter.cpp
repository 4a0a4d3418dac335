/*
 * Keeps a list of observers under a mutex and delivers each posted notification synchronously on
 * the posting thread. Subscribers are held weakly, and adding or posting first drops the entries
 * whose subscriber is gone. Posting copies the matching entries and calls them after releasing the
 * mutex, so the active flag is what tells a running post that an entry was removed.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>

namespace Platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

std::uint64_t NotificationCenter::addObserver(const std::shared_ptr<const void>& subscriber,
                                              const std::string& name,
                                              const std::shared_ptr<const void>& object,
                                              Callback callback) {
    auto observer = std::make_shared<Observer>();
    observer->subscriber = subscriber;
    // Kept as a plain address for comparison in removeObserver; it is not dereferenced.
    observer->subscriberAddress = subscriber.get();
    observer->name = name;
    observer->object = object.get();
    observer->objectLife = object;
    observer->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    prune();
    observer->token = nextToken_++;
    observers_.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const auto& o) {
        if (o->token != token) return false;
        o->active = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* subscriber) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const auto& o) {
        if (o->subscriberAddress != subscriber) return false;
        o->active = false;
        return true;
    });
}

// A null object matches the registrations for every object, but the name must be equal: an empty
// one removes only those made with an empty name.
void NotificationCenter::removeObserver(const void* subscriber, const std::string& name,
                                        const void* object) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const auto& o) {
        if (o->subscriberAddress != subscriber || o->name != name ||
            (object && o->object != object))
            return false;
        o->active = false;
        return true;
    });
}

// The caller must hold the mutex.
void NotificationCenter::prune() {
    std::erase_if(observers_, [](const auto& o) {
        if (!o->subscriber.expired()) return false;
        o->active = false;
        return true;
    });
}

void NotificationCenter::post(const Notification& notification) {
    // Take the matching observers first, so callbacks may subscribe and unsubscribe freely.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        prune();
        for (const auto& o : observers_) {
            // An observer with an empty name receives every notification name.
            if (!o->name.empty() && o->name != notification.name()) continue;
            if (o->object) {
                // The address alone is not enough: once the observed object is destroyed, a new
                // one may occupy the same address, so its lifetime is checked too.
                if (o->object != notification.object().get() || o->objectLife.expired()) continue;
            }
            matching.push_back(o);
        }
    }
    for (const auto& o : matching) {
        // An earlier callback of this same post may have removed this observer.
        if (!o->active) continue;
        // The locked pointer keeps the subscriber alive until its callback has returned.
        auto subscriber = o->subscriber.lock();
        if (!subscriber) continue;
        o->callback(notification);
    }
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    // Expired entries may still be in the list until the next prune, so they are left out here.
    return static_cast<std::size_t>(
        std::count_if(observers_.begin(), observers_.end(),
                      [](const auto& o) { return !o->subscriber.expired(); }));
}

}  // namespace Platform
