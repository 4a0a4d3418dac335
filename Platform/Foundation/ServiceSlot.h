#pragma once
// The one way a process-wide service is installed and found: the main queue, the web engine,
// the application, the cookie store, the URL cache, the type registry, the sandbox and the
// main bundle each live in a ServiceSlot.
//
// The rule for an empty slot: a read gives the slot's declared default. A slot declared
// without one (the main queue, the engine, the application, the URL cache, the sandbox) gives
// a null pointer, and callers treat that as "nothing"; a slot whose class documents a default
// (the type registry reads the system table, the cookie store keeps cookies in memory, the main
// bundle is the empty bundle) makes it once on the first read that finds nothing installed and
// gives that from then on. Installing null empties the slot again; reading never aborts.
//
// Threads: get(), isInstalled() and install() may be called from any thread; the pointer a
// read gives stays valid for as long as the caller holds it, even when another thread
// installs something else meanwhile.
#include <memory>
#include <mutex>
#include <utility>

namespace Platform {

template <class T>
class ServiceSlot {
  public:
    using DefaultMaker = std::shared_ptr<T> (*)();

    ServiceSlot() = default;
    explicit ServiceSlot(DefaultMaker makeDefault) : makeDefault_(makeDefault) {}
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    /// The installed service, else the default (null when the slot declares none).
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        if (installed_) return installed_;
        if (!fallback_ && makeDefault_) fallback_ = makeDefault_();
        return fallback_;
    }

    /// True when a service was installed (a default does not count).
    bool isInstalled() const {
        std::lock_guard lock(mutex_);
        return installed_ != nullptr;
    }

    /// Installs `service` (null empties the slot) and gives back what was installed before.
    std::shared_ptr<T> install(std::shared_ptr<T> service) {
        std::lock_guard lock(mutex_);
        return std::exchange(installed_, std::move(service));
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> installed_;
    mutable std::shared_ptr<T> fallback_;  // the default, made on the first read that needs it
    DefaultMaker makeDefault_ = nullptr;
};

/// Installs a service for the life of the object and puts back what was installed before: a
/// test's own queue, engine or store that cannot leak into the next test.
template <class T>
class ScopedService {
  public:
    ScopedService(ServiceSlot<T>& slot, std::shared_ptr<T> service)
        : slot_(slot), previous_(slot.install(std::move(service))) {}
    ~ScopedService() { slot_.install(std::move(previous_)); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

  private:
    ServiceSlot<T>& slot_;
    std::shared_ptr<T> previous_;
};

}  // namespace Platform
