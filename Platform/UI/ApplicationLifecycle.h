#pragma once
// Turns what happens to the application's window and process into the platform's sequence of
// application events: launch makes the application active; losing focus resigns it;
// minimising sends it to the background (resigning first), restoring brings it to the
// foreground (and active again when it has the focus); termination resigns, enters the
// background and then terminates, once. Plain state, no display needed. Main thread only (the
// window's signals arrive there; each entry point asserts it).
#include <functional>

#include "Platform/UI/ApplicationEvent.h"

namespace Platform {

class ApplicationLifecycle {
  public:
    using Emit = std::function<void(ApplicationEvent)>;

    explicit ApplicationLifecycle(Emit emit) : emit_(std::move(emit)) {}

    /// The application finished launching and shows its window.
    void launched();
    /// The window gained (true) or lost (false) the keyboard focus.
    void focusChanged(bool focused);
    /// The window was minimised (true) or restored (false).
    void minimizedChanged(bool minimized);
    /// The application ends (window closed, SIGTERM, SIGINT, a requested end).
    void terminate();

    ApplicationState state() const { return state_; }
    bool isTerminated() const { return terminated_; }

  private:
    void becomeActiveIfPossible();
    void send(ApplicationEvent event, ApplicationState next);

    Emit emit_;
    ApplicationState state_ = ApplicationState::inactive;
    bool launched_ = false;
    bool focused_ = true;  // a new window counts as focused until the window system says otherwise
    bool minimized_ = false;
    bool terminated_ = false;
};

}  // namespace Platform
