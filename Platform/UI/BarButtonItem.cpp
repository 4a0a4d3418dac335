/*
 * Sets up system and titled bar buttons and tells the bar's hook about changes of the enabled
 * state.
 */
#include "Platform/UI/BarButtonItem.h"

namespace Platform {

BarButtonItem::BarButtonItem(SystemItem item, std::function<void()> action)
    : title_(item == SystemItem::done ? "Done" : "Cancel"),
      item_(item),
      isSystem_(true),
      action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::string title, std::function<void()> action)
    : title_(std::move(title)), action_(std::move(action)) {}

void BarButtonItem::setEnabled(bool enabled) {
    // Setting the same value again does not trigger the hook, which is empty until a navigation
    // item sets it.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (changed_) changed_();
}

}  // namespace Platform
