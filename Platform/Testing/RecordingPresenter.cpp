/*
 * Keeps what is up in two lists, one for screens and one for alerts: show calls append, hide calls
 * erase by object identity. While the window counts as gone both shows refuse and leave the lists
 * untouched, but hides still work. The container rectangle and the main screen's geometry are set
 * together, at creation and at each resize.
 */
#include "Platform/Testing/RecordingPresenter.h"

#include <algorithm>

#include "Platform/UI/Screen.h"

namespace Platform::Testing {

std::shared_ptr<RecordingPresenter> RecordingPresenter::make(Rect container, bool install) {
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<RecordingPresenter> presenter(new RecordingPresenter(container));
    presenter->root_ = std::make_shared<ViewController>();
    presenter->root_->attachToPresenter(presenter);
    // Done whether or not `install` is set.
    Screen::mainScreen().setGeometry(container, container);
    if (install) Presenter::install(presenter);
    return presenter;
}

void RecordingPresenter::setContainerBounds(Rect container) {
    // Bounds and screen geometry change before containerDidResize(), so a layout it triggers reads
    // the new size.
    container_ = container;
    Screen::mainScreen().setGeometry(container, container);
    containerDidResize();
}

bool RecordingPresenter::showScreen(const std::shared_ptr<ViewController>& screen,
                                    bool coversPresenter) {
    if (windowGone_) return false;
    screens_.push_back({screen, coversPresenter});
    return true;
}

void RecordingPresenter::hideScreen(const ViewController& screen) {
    // Hiding a screen that is not listed changes nothing; one shown twice loses both entries.
    screens_.erase(
        std::remove_if(screens_.begin(), screens_.end(),
                       [&](const Shown& shown) { return shown.screen.get() == &screen; }),
        screens_.end());
}

bool RecordingPresenter::showAlert(const std::shared_ptr<AlertView>& alert) {
    if (windowGone_) return false;
    alerts_.push_back(alert);
    return true;
}

void RecordingPresenter::hideAlert(const AlertView& alert) {
    alerts_.erase(std::remove_if(alerts_.begin(), alerts_.end(),
                                 [&](const auto& shown) { return shown.get() == &alert; }),
                  alerts_.end());
}

}  // namespace Platform::Testing
