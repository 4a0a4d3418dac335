/*
 * Answers the page with the device's orientation, then briefly shows a forced screen for the value
 * it requested. Each request takes a ticket, does its background part and comes back to the main
 * queue, where arrived restores ticket order. force then shows one screen at a time, and
 * forcedScreenGone starts the next waiting value. The ordering and waiting state has no lock, so
 * it must be touched on the main thread only.
 */
#include "Plugins/screen-orientation/VarnScreenOrientation.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UI/DeviceOrientation.h"
#include "Plugins/screen-orientation/ForcedViewController.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"
#include "QuorvelLib/Classes/QRLPluginHost.h"

const QRLPlugin::ActionTable& VarnScreenOrientation::actionTable() const {
    static const ActionTable kActions = {
        {"screenOrientation", action(&VarnScreenOrientation::screenOrientation)}};
    return kActions;
}

std::string VarnScreenOrientation::deviceOrientationText(long deviceOrientation) {
    switch (deviceOrientation) {
        case Platform::UIDeviceOrientationPortrait:
            return "portrait-primary";
        case Platform::UIDeviceOrientationPortraitUpsideDown:
            return "portrait-secondary";
        case Platform::UIDeviceOrientationLandscapeLeft:
            return "landscape-secondary";
        case Platform::UIDeviceOrientationLandscapeRight:
            return "landscape-primary";
        default:
            // For an "unlocked" request this text also becomes the requested value; it does not
            // contain "portrait", so the forced screen allows all orientations.
            return "portait";  // sic: what pages compare against
    }
}

void VarnScreenOrientation::screenOrientation(const QRLInvokedUrlCommand& command) {
    if (!commandDelegate()) return;  // nobody to answer: nothing runs
    const std::weak_ptr<QRLPlugin> plugin = weak_from_this();
    // Taken only after the delegate check: a ticket that never reached arrived would hold back all
    // later ones.
    const std::uint64_t ticket = nextTicket_++;
    runInBackground([command, plugin, ticket](QRLCommandDelegate& delegate) {
        std::string requested = command.textArgument(1).value_or("");
        const std::string device = deviceOrientationText(Platform::DeviceOrientation::current());
        if (requested == "unlocked") requested = device;
        delegate.sendPluginResult(QRLPluginResult::resultWithStatusMessageAsDictionary(
                                      QRLResultStatus::OK, QRLValue::object({{"device", device}})),
                                  command.callbackId());
        Platform::MainQueue::shared().async([plugin, ticket, requested] {
            if (const auto self = plugin.lock())
                static_cast<VarnScreenOrientation&>(*self).arrived(ticket, requested);
        });
    });
}

void VarnScreenOrientation::arrived(std::uint64_t ticket, const std::string& requested) {
    // If ticket 1 comes first, it stays here because nextArrival_ is 0; when ticket 0 comes, the
    // loop forces 0 and then 1.
    early_.emplace(ticket, requested);
    for (auto next = early_.find(nextArrival_); next != early_.end();
         next = early_.find(nextArrival_)) {
        const std::string value = std::move(next->second);
        early_.erase(next);
        ++nextArrival_;
        force(value);
    }
}

void VarnScreenOrientation::force(const std::string& requested) {
    if (forcing_) {
        waiting_.push_back(requested);
        return;
    }
    const auto host = viewController();
    const auto presenting = host ? host->viewController() : nullptr;
    if (!presenting) {
        QRLLog("VarnScreenOrientation: no screen to present from; the orientation stays");
        forcedScreenGone();
        return;
    }
    auto forced = std::make_shared<ForcedViewController>(requested);
    const std::weak_ptr<ForcedViewController> weakForced = forced;
    const std::weak_ptr<QRLPlugin> plugin = weak_from_this();
    const auto gone = [plugin] {
        if (const auto self = plugin.lock())
            static_cast<VarnScreenOrientation&>(*self).forcedScreenGone();
    };
    const auto error = presenting->presentViewController(forced, false, [weakForced, gone] {
        // Queued rather than run at once, so gone cannot clear forcing_ before force has set it,
        // even if the completion runs during the presentation.
        Platform::MainQueue::shared().async([weakForced, gone] {
            // Dismissed through itself, so that a screen it was stacked on stays.
            const auto shown = weakForced.lock();
            // When the screen no longer exists or refuses to be dismissed, gone is called
            // directly; otherwise forcing_ would stay true and later requests would wait forever.
            if (!shown || !shown->dismissViewControllerAnimated(false, gone)) gone();
        });
    });
    if (error != Platform::PresentationError::none) {
        QRLLog("VarnScreenOrientation: cannot present the forced screen: %@",
               Platform::presentationErrorText(error));
        // No completion is relied on after a failure, so the next waiting value is started from
        // here.
        forcedScreenGone();
        return;
    }
    forcing_ = true;
}

void VarnScreenOrientation::forcedScreenGone() {
    forcing_ = false;
    if (waiting_.empty()) return;
    // Taken off the queue before force runs, so a failed presentation moves on to the following
    // value instead of trying this one again.
    const std::string next = std::move(waiting_.front());
    waiting_.pop_front();
    force(next);
}
