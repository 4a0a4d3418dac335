#pragma once
// The application object: runs the application loop for a delegate, announces the state
// changes of the application's real life (focus, minimise, termination) to the delegate, then
// as notifications of the default notification centre, then to its observers; makes windows
// and hands URLs to the desktop's handlers.
//
// State changes are delivered as main-queue tasks, so they never interrupt a synchronous
// script evaluation; they arrive in the order they happened.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Platform/Foundation/ServiceSlot.h"
#include "Platform/UI/ApplicationDelegate.h"
#include "Platform/UI/ApplicationEvent.h"
#include "Platform/UI/Window.h"

namespace Platform {

class Application {
  public:
    using Observer = std::function<void(ApplicationEvent)>;

    virtual ~Application() = default;

    /// The slot of the process's application (no default; any thread may read it).
    static ServiceSlot<Application>& slot();
    /// The installed application, or null.
    static Application* shared() { return slot().get().get(); }
    static void install(std::shared_ptr<Application> application) {
        slot().install(std::move(application));
    }

    /// Runs the application loop: launches `delegate`, then delivers events until the
    /// application terminates. Gives the exit status.
    virtual int run(std::shared_ptr<ApplicationDelegate> delegate) = 0;
    /// Ends the application through the normal path: resign, background, terminate (each sent
    /// at most once), then the loop ends. Callable from any thread.
    virtual void terminate() = 0;
    virtual ApplicationState applicationState() const = 0;

    /// A new, hidden window; its focus and minimised state drive the application's events.
    virtual std::shared_ptr<Window> makeWindow() = 0;

    /// Asks the desktop to open `url` with the application registered for it; false when
    /// there is none or launching it failed.
    virtual bool openURL(const std::string& url) = 0;
    /// True when the desktop has an application for `url`.
    virtual bool canOpenURL(const std::string& url) = 0;
    /// Whether the desktop has a page of system settings for this application (Linux desktops
    /// have none), and opening it; false when there is none.
    virtual bool canOpenApplicationSettings() const { return false; }
    virtual bool openApplicationSettings() { return false; }

    /// Observers hear each event after the delegate. Gives an id for removeObserver.
    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t id);

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }

  protected:
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    /// Tells the delegate, posts the event's notification ("UIApplicationWillResignActive-
    /// Notification", …) on the default notification centre, then tells every observer
    /// (observers added or removed meanwhile count from the next event on).
    void post(ApplicationEvent event);

  private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::map<std::size_t, Observer> observers_;
    std::size_t nextObserverId_ = 1;
};

}  // namespace Platform
