/*
 * Keeps the launch, focus, minimised and terminated flags and derives application events from
 * their changes. Each change of state goes through one function, which stores the new state and
 * then emits. Focus and minimise signals that arrive before launch are only remembered, and
 * launching then acts on them.
 */
#include "Platform/UI/ApplicationLifecycle.h"

#include "Platform/Dispatch/MainThread.h"

namespace Platform {

void ApplicationLifecycle::send(ApplicationEvent event, ApplicationState next) {
    Platform::assertMainThread("ApplicationLifecycle::send");
    // Stored before emitting, so a handler that reads the state sees the new one.
    state_ = next;
    if (emit_) emit_(event);
}

void ApplicationLifecycle::becomeActiveIfPossible() {
    // Only inactive leads to active; from the background, willEnterForeground must come first.
    if (state_ == ApplicationState::inactive && focused_ && !minimized_)
        send(ApplicationEvent::didBecomeActive, ApplicationState::active);
}

void ApplicationLifecycle::launched() {
    Platform::assertMainThread("ApplicationLifecycle::launched");
    if (launched_ || terminated_) return;
    launched_ = true;
    // Launched while minimised, the application was never active, so no willResignActive is sent.
    if (minimized_) {
        send(ApplicationEvent::didEnterBackground, ApplicationState::background);
        return;
    }
    becomeActiveIfPossible();
}

void ApplicationLifecycle::focusChanged(bool focused) {
    Platform::assertMainThread("ApplicationLifecycle::focusChanged");
    focused_ = focused;
    if (!launched_ || terminated_) return;
    if (!focused && state_ == ApplicationState::active) {
        send(ApplicationEvent::willResignActive, ApplicationState::inactive);
        return;
    }
    if (focused) becomeActiveIfPossible();
}

void ApplicationLifecycle::minimizedChanged(bool minimized) {
    Platform::assertMainThread("ApplicationLifecycle::minimizedChanged");
    if (minimized == minimized_) return;
    minimized_ = minimized;
    if (!launched_ || terminated_) return;
    // An active application sends willResignActive, then didEnterBackground; if the focus was lost
    // first, only the latter remains. Restoring sends willEnterForeground, and didBecomeActive
    // follows at once if focused, otherwise when the focus returns.
    if (minimized) {
        if (state_ == ApplicationState::active)
            send(ApplicationEvent::willResignActive, ApplicationState::inactive);
        send(ApplicationEvent::didEnterBackground, ApplicationState::background);
        return;
    }
    if (state_ == ApplicationState::background)
        send(ApplicationEvent::willEnterForeground, ApplicationState::inactive);
    becomeActiveIfPossible();
}

void ApplicationLifecycle::terminate() {
    Platform::assertMainThread("ApplicationLifecycle::terminate");
    if (terminated_) return;
    if (state_ == ApplicationState::active)
        send(ApplicationEvent::willResignActive, ApplicationState::inactive);
    // Before launch, or when already in the background, this is skipped and only willTerminate
    // goes out.
    if (launched_ && state_ != ApplicationState::background)
        send(ApplicationEvent::didEnterBackground, ApplicationState::background);
    // Set before the last event, so a handler that calls terminate again returns at once.
    terminated_ = true;
    if (emit_) emit_(ApplicationEvent::willTerminate);
}

}  // namespace Platform
