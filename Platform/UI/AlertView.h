#pragma once
// An alert: a title, a message and a row of buttons, shown above every screen until a button
// is tapped; the callback then hears the tapped button's index (the cancel button, when there
// is one, is index 0 and the other buttons follow in order). The presenter keeps a shown alert
// alive, so a caller may let go of it. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class AlertView : public std::enable_shared_from_this<AlertView> {
  public:
    using Callback = std::function<void(long buttonIndex)>;

    AlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle,
              std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    /// Every button's title, in index order.
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    /// The cancel button's index, or -1 without one.
    long cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }

    void setCallback(Callback callback) { callback_ = std::move(callback); }

    /// Shows the alert with the installed presenter. False when there is none or it cannot
    /// show the alert; the callback is then never called.
    bool show();
    bool isVisible() const { return visible_; }
    /// The tap on button `index`: hides the alert, then the callback hears the index. Nothing
    /// when the alert is not shown or there is no such button.
    void dismissWithClickedButtonIndex(long index);

  private:
    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    bool hasCancel_;
    bool visible_ = false;
    Callback callback_;
};

}  // namespace Platform
