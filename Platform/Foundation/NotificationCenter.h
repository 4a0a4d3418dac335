#pragma once
// The process's notification centre: named notifications with an optional object, delivered
// synchronously to every matching observer, in the order the observers subscribed, before
// `post` returns. An observer is tied to its subscriber's lifetime: once the subscriber is
// destroyed, the observer is gone and is never called again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

/// One posted notification. The object is kept alive for the delivery and remembers its type, so
/// an observer can ask whether it is, say, a URL.
class Notification {
  public:
    Notification(std::string name, std::shared_ptr<const void> object,
                 const std::type_info* objectType, QRLValue userInfo = nullptr)
        : name_(std::move(name)),
          object_(std::move(object)),
          objectType_(objectType),
          userInfo_(std::move(userInfo)) {}

    const std::string& name() const { return name_; }
    /// The object, untyped (its identity).
    const std::shared_ptr<const void>& object() const { return object_; }
    /// The object when it is of type T, otherwise absent.
    template <class T>
    std::shared_ptr<const T> objectAs() const {
        if (!object_ || !objectType_ || *objectType_ != typeid(T)) return nullptr;
        return std::static_pointer_cast<const T>(object_);
    }
    const QRLValue& userInfo() const { return userInfo_; }

  private:
    std::string name_;
    std::shared_ptr<const void> object_;
    const std::type_info* objectType_;
    QRLValue userInfo_;
};

class NotificationCenter {
  public:
    using Callback = std::function<void(const Notification&)>;

    /// The process-wide centre.
    static NotificationCenter& defaultCenter();

    /// Subscribes `callback` for as long as `subscriber` lives (the subscriber is held only weakly,
    /// and is kept alive while its callback runs). An empty `name` matches every name. With a
    /// non-null `object` only notifications posted with exactly that object (by identity) match;
    /// the object is not kept alive by the subscription. Gives a token for removeObserver.
    std::uint64_t addObserver(const std::shared_ptr<const void>& subscriber,
                              const std::string& name, const std::shared_ptr<const void>& object,
                              Callback callback);

    /// Ends one subscription, or every subscription of a subscriber (identified by its address,
    /// so it can be called from the subscriber's destructor).
    void removeObserver(std::uint64_t token);
    void removeObserver(const void* subscriber);
    /// Ends the subscriber's subscriptions to `name` (with any object, or only with `object`).
    void removeObserver(const void* subscriber, const std::string& name,
                        const void* object = nullptr);

    /// Delivers to every matching live observer, in subscription order, before returning.
    /// Observers added during the delivery are not called for it; observers removed during it are
    /// not called any more.
    void post(const Notification& notification);
    void post(const std::string& name) { post(Notification(name, nullptr, nullptr)); }
    template <class T>
    void post(const std::string& name, const std::shared_ptr<T>& object,
              QRLValue userInfo = nullptr) {
        post(Notification(name, std::static_pointer_cast<const void>(object),
                          object ? &typeid(T) : nullptr, std::move(userInfo)));
    }

    /// Number of live subscriptions (expired subscribers are not counted).
    std::size_t observerCount() const;

  private:
    struct Observer {
        std::uint64_t token;
        std::weak_ptr<const void> subscriber;
        const void* subscriberAddress;
        std::string name;
        const void* object;                    // identity filter; null matches any object
        std::weak_ptr<const void> objectLife;  // so a destroyed object's address matches nothing
        Callback callback;
        std::atomic<bool> active{true};
    };

    void prune();  // drops observers whose subscriber is gone; lock held

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::uint64_t nextToken_ = 1;
};

}  // namespace Platform
