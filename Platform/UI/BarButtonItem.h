#pragma once
// A button of a navigation bar: one of the system kinds (Cancel, Done, drawn with their
// standard titles) or a titled one, with the action a tap runs. Main thread only.
#include <functional>
#include <string>

namespace Platform {

class BarButtonItem {
  public:
    enum class SystemItem { done, cancel };

    BarButtonItem(SystemItem item, std::function<void()> action);
    BarButtonItem(std::string title, std::function<void()> action);

    /// "Done", "Cancel" or the given title.
    const std::string& title() const { return title_; }
    /// The system kind, or absent for a titled item.
    const SystemItem* systemItem() const { return isSystem_ ? &item_ : nullptr; }
    bool isEnabled() const { return enabled_; }
    /// A bar that shows the item redraws it.
    void setEnabled(bool enabled);
    const std::function<void()>& action() const { return action_; }

  private:
    friend class NavigationItem;

    std::string title_;
    SystemItem item_ = SystemItem::done;
    bool isSystem_ = false;
    bool enabled_ = true;
    std::function<void()> action_;
    std::function<void()> changed_;  // set by the navigation item that holds this one
};

}  // namespace Platform
