/*
 * Keeps the one installed presenter and does the work that spans the chain of presented screens.
 * Both the resize and the rotation code start at rootViewController(), follow
 * presentedViewController() upwards and do nothing without a root. A resize reaches each screen in
 * the chain, while rotation asks only its top.
 */
#include "Platform/UI/Presenter.h"

#include "Platform/Foundation/Log.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/DeviceOrientation.h"
#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/ViewController.h"

namespace Platform {
namespace {

std::shared_ptr<Presenter>& installed() {
    // Built on first use, so install() works even during static initialization.
    static std::shared_ptr<Presenter> presenter;
    return presenter;
}

}  // namespace

std::shared_ptr<Presenter> Presenter::shared() {
    return installed();
}

void Presenter::install(std::shared_ptr<Presenter> presenter) {
    installed() = std::move(presenter);
}

void Presenter::containerDidResize() {
    const auto root = rootViewController();
    if (!root) return;
    const Rect container = containerBounds();
    // Every presented screen is in the chain above the root; a screen laid out may present or
    // dismiss, so the next one is looked up only after it.
    for (auto screen = root->presentedViewController(); screen;
         screen = screen->presentedViewController())
        screen->layOutInContainer(container);
}

void Presenter::updateInterfaceOrientation() {
    auto top = rootViewController();
    if (!top) return;
    while (const auto presented = top->presentedViewController()) top = presented;
    bool autorotates = false;
    unsigned long allowed = 0;
    // The content delegate answers only while nothing is presented; once it has expired, the root
    // controller answers instead.
    const auto content = top == rootViewController() ? contentRotation_.lock() : nullptr;
    if (content) {
        autorotates = content->shouldAutorotate();
        if (autorotates) allowed = content->supportedInterfaceOrientations();
    } else {
        autorotates = top->shouldAutorotate();
        if (autorotates) allowed = top->supportedInterfaceOrientations();
    }
    // Leaving here keeps a refusal to turn apart from an empty mask, which is logged below.
    if (!autorotates) return;
    if (auto* application = Application::shared())
        if (const auto delegate = application->delegate())
            allowed &= delegate->applicationSupportedInterfaceOrientationsForWindow(
                *application, presentationWindow());
    const long current = interfaceOrientation();
    if (allowed == 0) {
        QRLLog("Presenter: no interface orientation is allowed; keeping orientation %ld", current);
        return;
    }
    // With device 3, current 1 and masks 30 and 2, allowed is 2, so 1 is chosen and nothing turns.
    const long chosen = pickInterfaceOrientation(DeviceOrientation::current(), current, allowed);
    if (chosen != current) setInterfaceOrientation(chosen);
}

}  // namespace Platform
