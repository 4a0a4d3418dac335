/*
 * Builds an alert's button list and moves it between hidden and shown through the shared
 * presenter. The visible flag guards both directions: showing twice asks the presenter once, and a
 * dismissal counts only while shown.
 */
#include "Platform/UI/AlertView.h"

#include "Platform/UI/Presenter.h"

namespace Platform {

AlertView::AlertView(std::string title, std::string message,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), hasCancel_(cancelButtonTitle) {
    // Cancel goes first: "Cancel" with "A" and "B" gives indexes 0, 1 and 2; without it "A" is 0.
    if (cancelButtonTitle) buttons_.push_back(std::move(*cancelButtonTitle));
    for (auto& button : otherButtonTitles) buttons_.push_back(std::move(button));
}

bool AlertView::show() {
    if (visible_) return true;
    const auto presenter = Presenter::shared();
    if (!presenter) return false;
    const auto self = weak_from_this().lock();
    if (!self) return false;  // the presenter keeps alerts by shared pointer
    visible_ = presenter->showAlert(self);
    return visible_;
}

void AlertView::dismissWithClickedButtonIndex(long index) {
    if (!visible_ || index < 0 || index >= static_cast<long>(buttons_.size())) return;
    const auto keep = weak_from_this().lock();  // hiding drops the presenter's reference
    // Cleared before the callback runs, so the callback may show this alert again.
    visible_ = false;
    if (const auto presenter = Presenter::shared()) presenter->hideAlert(*this);
    if (callback_) callback_(index);
}

}  // namespace Platform
