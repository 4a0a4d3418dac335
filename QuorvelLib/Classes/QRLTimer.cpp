/*
 * Keeps running timers in one shared map and logs each when it is stopped. The static calls
 * forward to the shared instance, where start adds an item with the current time and stop sets its
 * end, logs it and removes it, so a name can be used again afterwards.
 */
#include "QuorvelLib/Classes/QRLTimer.h"

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/TextValues.h"

void QRLTimer::start(const std::string& name) {
    sharedInstance().add(name);
}

void QRLTimer::stop(const std::string& name) {
    sharedInstance().remove(name);
}

void QRLTimer::clearAll() {
    sharedInstance().removeAll();
}

QRLTimer& QRLTimer::sharedInstance() {
    static QRLTimer instance;  // made once, even when first asked for from two threads
    return instance;
}

void QRLTimer::add(const std::string& name) {
    Platform::assertMainThread("QRLTimer::add");
    const std::string key = Platform::lowercaseString(name);
    if (_items.count(key) != 0) {
        // The running timer keeps its first start time.
        QRLLog("Timer called '%@' already exists.", name);
        return;
    }
    // The key is lower-cased, but the item keeps the name as given for the log.
    _items.emplace(key, std::make_shared<QRLTimerItem>(name, QRLTimerItem::Clock::now()));
}

void QRLTimer::remove(const std::string& name) {
    Platform::assertMainThread("QRLTimer::remove");
    const auto it = _items.find(Platform::lowercaseString(name));
    if (it == _items.end()) {
        QRLLog("Timer called '%@' does not exist.", name);
        return;
    }
    it->second->setEnded(QRLTimerItem::Clock::now());
    it->second->log();
    _items.erase(it);
}

void QRLTimer::removeAll() {
    Platform::assertMainThread("QRLTimer::removeAll");
    _items.clear();
}
