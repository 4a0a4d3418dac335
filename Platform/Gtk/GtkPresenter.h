#pragma once
// The presenter of a main window on GTK 4. Presented screens and alerts are drawn inside the
// window, as children of its overlay above the web view: a screen of a covering style hides
// what lies beneath behind the window's background, "over full screen" lets it show through
// the screen's clear parts. Either way the screen takes every click, so the page beneath is
// out of reach until the screen goes. The focus stays in the main window throughout, so the
// application hears no focus change.
//
// Each screen's view tree is drawn with plain widgets (GtkViewTree: a GtkFixed per view, labels,
// buttons, pictures, entries), named after the views for tests. On the turn after the tree
// changes its widgets are brought up to date in place: only what changed is touched.
//
// Presented screens follow the window's size: when the content area takes a new size, the
// main screen's geometry follows and every presented screen is laid out again for it (a window
// made wider is what turning the device was on the phone). Main thread only.
#include <memory>
#include <vector>

#include "Platform/Foundation/Geometry.h"

#include "Platform/UI/Presenter.h"

namespace Platform {

class GtkViewTree;
class GtkWindowHost;
class View;

class GtkPresenter : public Presenter, public std::enable_shared_from_this<GtkPresenter> {
  public:
    /// A presenter for `window`; its root controller stands for the window's web view.
    static std::shared_ptr<GtkPresenter> make(std::weak_ptr<GtkWindowHost> window);
    ~GtkPresenter() override;
    GtkPresenter(const GtkPresenter&) = delete;
    GtkPresenter& operator=(const GtkPresenter&) = delete;

    std::shared_ptr<ViewController> rootViewController() override { return root_; }
    Rect containerBounds() const override;
    bool showScreen(const std::shared_ptr<ViewController>& screen, bool coversPresenter) override;
    void hideScreen(const ViewController& screen) override;
    bool showAlert(const std::shared_ptr<AlertView>& alert) override;
    void hideAlert(const AlertView& alert) override;
    /// The window's (see GtkWindowHost); the base's without a window.
    long interfaceOrientation() const override;
    void setInterfaceOrientation(long orientation) override;

    /// The GtkWidget* that shows `screen`, or null when it is not shown (for screenshots).
    void* widgetOfScreen(const ViewController& screen) const;
    /// The GtkWidget* holding the window's content and everything presented over it.
    void* contentWidget() const;
    /// A view tree drawn as presented screens are (a GtkWidget*), for other hosts of view trees
    /// such as popovers.
    static void* drawViewTree(const std::shared_ptr<View>& view);

  protected:
    Window* presentationWindow() const override;

  private:
    explicit GtkPresenter(std::weak_ptr<GtkWindowHost> window) : window_(std::move(window)) {}

    struct Shown {
        std::shared_ptr<ViewController> screen;  // owned while shown
        void* layer = nullptr;                   // GtkWidget* in the overlay
        std::shared_ptr<GtkViewTree> tree;       // owned: the widgets of the screen's view tree
        bool covers = false;
        bool redrawQueued = false;
    };
    struct ShownAlert {
        std::shared_ptr<AlertView> alert;  // owned while shown
        void* layer = nullptr;             // GtkWidget* in the overlay
    };

    void* overlay() const;
    /// Starts hearing the content area's new sizes (once the window has its overlay).
    void watchContainerSize();
    /// The content area took a size: on a later turn, lays the screens out for it.
    void containerResized();
    void updateScreenGeometry() const;
    void scheduleRedraw(const ViewController& screen);
    void redraw(Shown& shown);
    /// Keeps alerts above every screen.
    void raiseAlerts();

    std::weak_ptr<GtkWindowHost> window_;
    std::shared_ptr<ViewController> root_;
    std::vector<Shown> screens_;  // bottom first
    std::vector<ShownAlert> alerts_;
    void* sizeWatcher_ = nullptr;  // GtkWidget* in the overlay
    Rect laidOutContainer_;        // the container the screens were last laid out for
    bool resizeQueued_ = false;
};

}  // namespace Platform
