#pragma once
// A GTK 4 top-level window showing one web view. It reports what the window system does to
// it (focus, minimise, the close button) to the application, which turns that into
// application events. Closing does not destroy the window: the application decides; a window
// that reports no close (a screen's own window) only hides.
//
// The window's child is an overlay holding the web view, so that presented screens can be
// shown above the web view inside the same window. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/Window.h"

namespace Platform {

class GtkWindowHost : public Window {
  public:
    struct Events {
        std::function<void(bool focused)> focusChanged;
        std::function<void(bool minimized)> minimizedChanged;
        std::function<void()> closeRequested;
    };

    /// `transientFor`, when given, is the window this one belongs to: the window system keeps
    /// it above that one.
    explicit GtkWindowHost(Events events, const GtkWindowHost* transientFor = nullptr);
    ~GtkWindowHost() override;
    GtkWindowHost(const GtkWindowHost&) = delete;
    GtkWindowHost& operator=(const GtkWindowHost&) = delete;

    void setContentWebView(const std::shared_ptr<WebView>& webView) override;
    void setTitle(const std::string& title) override;
    int width() const override;
    int height() const override;
    void setDefaultSize(int width, int height) override;
    void makeKeyAndVisible() override;
    bool isVisible() const override;
    /// Taken from the window's shape until set (taller than wide is portrait). A change between
    /// portrait and landscape swaps the window's width and height, so the page's viewport turns
    /// with it; a maximised or tiled window keeps the shape the window system gives it.
    long interfaceOrientation() const override;
    void setInterfaceOrientation(long orientation) override;

    /// The GtkWindow*, owned by this object.
    void* widget() const { return window_; }
    /// The GtkOverlay* that fills the window: the web view is its main child, presented screens
    /// go above it. Owned by the window.
    void* overlay() const { return overlay_; }

  private:
    struct Signals;
    friend struct Signals;

    Events events_;
    void* window_ = nullptr;   // GtkWindow*, destroyed with this object
    void* overlay_ = nullptr;  // GtkOverlay*, the window's child
    void* surface_ = nullptr;  // GdkSurface* while realized (owned by GTK)
    std::shared_ptr<WebView> content_;
    bool minimized_ = false;
    long orientation_ = 0;  // 0 until set: the window's shape tells
};

}  // namespace Platform
