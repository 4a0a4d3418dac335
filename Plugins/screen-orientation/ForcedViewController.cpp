/*
 * Builds a see-through screen whose allowed orientations are worked out from the text it was made
 * with.
 */
#include "Plugins/screen-orientation/ForcedViewController.h"

#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"

ForcedViewController::ForcedViewController(std::string calledWith)
    : calledWith_(std::move(calledWith)) {
    setModalPresentationStyle(Platform::ModalPresentationStyle::overFullScreen);
}

unsigned long ForcedViewController::maskForValue(const std::string& calledWith) {
    using namespace Platform;
    // Tested first, so text naming both words gives portrait only. Matching is by substring:
    // "landscape-primary" allows both landscape sides, while "" or "portait" falls through to all
    // four.
    if (calledWith.find("portrait") != std::string::npos)
        return interfaceOrientationMask(UIInterfaceOrientationPortrait);
    if (calledWith.find("landscape") != std::string::npos)
        return interfaceOrientationMask(UIInterfaceOrientationLandscapeRight) |
               interfaceOrientationMask(UIInterfaceOrientationLandscapeLeft);
    return UIInterfaceOrientationMaskAll;
}

void ForcedViewController::loadView() {
    auto view = Platform::View::make(Platform::Screen::mainScreen().applicationFrame());
    view->setBackgroundColor(Platform::Color::clear());
    setView(std::move(view));
}
