#pragma once
// A test double of the presenter: it shows nothing, records which screens and alerts are up
// (bottom first) and can be told that its window is gone, so that tests see presentations
// refused. Its root controller stands for the main window's content. Main thread only.
#include <memory>
#include <vector>

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Presenter.h"
#include "Platform/UI/ViewController.h"

namespace Platform::Testing {

class RecordingPresenter : public Presenter,
                           public std::enable_shared_from_this<RecordingPresenter> {
  public:
    /// A presenter with a fresh root controller; `install` also makes it the shared one (the
    /// test uninstalls it) and sets the main screen's geometry to `container`.
    static std::shared_ptr<RecordingPresenter> make(Rect container = {0, 0, 320, 480},
                                                    bool install = true);

    std::shared_ptr<ViewController> rootViewController() override { return root_; }
    Rect containerBounds() const override { return container_; }
    bool showScreen(const std::shared_ptr<ViewController>& screen, bool coversPresenter) override;
    void hideScreen(const ViewController& screen) override;
    bool showAlert(const std::shared_ptr<AlertView>& alert) override;
    void hideAlert(const AlertView& alert) override;

    struct Shown {
        std::shared_ptr<ViewController> screen;
        bool coversPresenter;
    };
    const std::vector<Shown>& screens() const { return screens_; }
    const std::vector<std::shared_ptr<AlertView>>& alerts() const { return alerts_; }
    /// The window was resized to `container`: the main screen's geometry follows and every
    /// presented screen is laid out again.
    void setContainerBounds(Rect container);
    /// From now on every show fails, as when the window has gone.
    void setWindowGone(bool gone) { windowGone_ = gone; }

  private:
    explicit RecordingPresenter(Rect container) : container_(container) {}

    Rect container_;
    bool windowGone_ = false;
    std::shared_ptr<ViewController> root_;
    std::vector<Shown> screens_;
    std::vector<std::shared_ptr<AlertView>> alerts_;
};

}  // namespace Platform::Testing
