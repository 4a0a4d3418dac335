#pragma once
// What a screen shows in the navigation bar while it is the top of a navigation stack: its
// title and a right bar button. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/BarButtonItem.h"

namespace Platform {

class NavigationItem {
  public:
    explicit NavigationItem(std::function<void()> changed) : changed_(std::move(changed)) {}
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);

  private:
    std::string title_;
    std::shared_ptr<BarButtonItem> right_;
    std::function<void()> changed_;  // tells the owning screen
};

}  // namespace Platform
