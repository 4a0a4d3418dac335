#pragma once
// What puts screens on the display: the presenter of the main window shows each presented
// screen over the window's content (the web view), above the screens already shown, and alerts
// above everything. Presenting never moves the focus out of the main window, so the page hears
// no application event, and nothing presented can end the application.
//
// View controllers call it; the model of who presents whom lives in ViewController. Main
// thread only.
#include <memory>

#include "Platform/Foundation/Geometry.h"

namespace Platform {

class AlertView;
class ViewController;
class Window;

/// Answers the rotation questions for the window's own content (the presenter's root controller
/// stands for it) when nothing is presented.
class InterfaceRotationDelegate {
  public:
    virtual ~InterfaceRotationDelegate() = default;
    virtual unsigned long supportedInterfaceOrientations() = 0;
    virtual bool shouldAutorotate() = 0;
};

class Presenter {
  public:
    virtual ~Presenter() = default;

    /// The presenter of the main window, or null.
    static std::shared_ptr<Presenter> shared();
    static void install(std::shared_ptr<Presenter> presenter);

    /// The controller that stands for the window's own content (the web view); screens are
    /// presented from it.
    virtual std::shared_ptr<ViewController> rootViewController() = 0;
    /// The area screens are presented in, in screen coordinates.
    virtual Rect containerBounds() const = 0;

    /// The container took a new size (the window was resized): every presented screen is laid
    /// out again for containerBounds(), bottom first. A presenter calls it once the toolkit has
    /// settled the new size, never from inside the toolkit's own layout pass.
    void containerDidResize();

    /// Shows `screen`'s view (loaded, its frame set) on top. When `coversPresenter` is false
    /// what lies beneath stays visible through the screen's clear parts. False when it cannot
    /// be shown (the window is gone); nothing is shown then.
    virtual bool showScreen(const std::shared_ptr<ViewController>& screen,
                            bool coversPresenter) = 0;
    /// Takes `screen` off the display; nothing when it is not shown.
    virtual void hideScreen(const ViewController& screen) = 0;

    /// Shows `alert` above everything until it is dismissed; false when it cannot be shown.
    virtual bool showAlert(const std::shared_ptr<AlertView>& alert) = 0;
    virtual void hideAlert(const AlertView& alert) = 0;

    // --- Rotation ----------------------------------------------------------------------------
    // The interface turns only when a screen is presented or dismissed (the device's turns are
    // the window system's business). After each, the presenter asks the top screen whether it
    // turns and to what, with the application delegate's mask for the window, and turns to the
    // orientation pickInterfaceOrientation chooses for the device's.

    /// Who answers for the window's content (held weakly); without one the root controller's
    /// own answers count.
    void setContentRotationDelegate(std::weak_ptr<InterfaceRotationDelegate> delegate) {
        contentRotation_ = std::move(delegate);
    }
    /// The orientation the window shows; the base keeps it (upright at first).
    virtual long interfaceOrientation() const { return orientation_; }
    virtual void setInterfaceOrientation(long orientation) { orientation_ = orientation; }
    /// Asks the questions above and turns when the answer differs; called by view controllers
    /// after each presentation and dismissal.
    void updateInterfaceOrientation();

  protected:
    /// The window screens are presented in, for the application delegate's question; none in
    /// the base.
    virtual Window* presentationWindow() const { return nullptr; }

  private:
    std::weak_ptr<InterfaceRotationDelegate> contentRotation_;
    long orientation_ = 1;  // portrait
};

}  // namespace Platform
