#pragma once
// A top-level window of the application showing one web view. Main thread only.
#include <memory>
#include <string>

namespace Platform {

class WebView;

class Window {
  public:
    virtual ~Window() = default;

    /// Shows `webView` filling the window (replacing an earlier one); an empty pointer clears.
    virtual void setContentWebView(const std::shared_ptr<WebView>& webView) = 0;
    virtual void setTitle(const std::string& title) = 0;
    /// Size in logical pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void setDefaultSize(int width, int height) = 0;
    /// Shows the window and gives it the focus.
    virtual void makeKeyAndVisible() = 0;
    virtual bool isVisible() const = 0;

    /// The interface orientation the window shows its content in. The base is always upright
    /// and ignores a change.
    virtual long interfaceOrientation() const { return 1; }
    virtual void setInterfaceOrientation(long orientation) { (void)orientation; }
};

}  // namespace Platform
