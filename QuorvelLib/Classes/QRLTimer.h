#pragma once
// Named stopwatches that log how long something took (plugin start-up, for one). Names are
// matched without regard to letter case. Used on the main thread (add, remove and removeAll
// assert it); the shared instance itself is made once, safely, whichever thread asks first.
#include <map>
#include <memory>
#include <string>

#include "QuorvelLib/Classes/QRLTimerItem.h"

class QRLTimer {
  public:
    /// add, remove and removeAll on the shared instance.
    static void start(const std::string& name);
    static void stop(const std::string& name);
    static void clearAll();
    static QRLTimer& sharedInstance();

    /// Starts a timer; logs "Timer called '<name>' already exists." when it is running.
    void add(const std::string& name);
    /// Stops a timer and logs its time; logs "Timer called '<name>' does not exist." when there
    /// is none of that name.
    void remove(const std::string& name);
    /// Forgets every running timer, without logging.
    void removeAll();

    /// Lower-cased name → running timer.
    const std::map<std::string, std::shared_ptr<QRLTimerItem>>& items() const { return _items; }
    void setItems(std::map<std::string, std::shared_ptr<QRLTimerItem>> items) {
        _items = std::move(items);
    }

  private:
    std::map<std::string, std::shared_ptr<QRLTimerItem>> _items;
};
