/*
 * Stores the bar's contents and reports changes through one callback.
 */
#include "Platform/UI/NavigationItem.h"

namespace Platform {

void NavigationItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    if (changed_) changed_();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    // Clearing comes before assigning, so setting the same item again keeps its callback.
    if (right_) right_->changed_ = nullptr;
    right_ = std::move(item);
    if (right_) right_->changed_ = changed_;
    if (changed_) changed_();
}

}  // namespace Platform
