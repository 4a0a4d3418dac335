/*
 * Posts keyboard notifications from a main-queue task instead of directly, so observers run only
 * when the queue does.
 */
#include "Platform/Testing/KeyboardNotifier.h"

#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/KeyboardNotifications.h"

namespace Platform::Testing {
namespace {

void postLater(const char* name, std::optional<Rect> endFrame) {
    // The user info is built at the time of the call, and the task carries its own copy of the
    // name and data because it outlives this function.
    QRLValue userInfo = endFrame ? keyboardUserInfo(*endFrame) : QRLValue(nullptr);
    MainQueue::shared().async([name = std::string(name), userInfo = std::move(userInfo)] {
        NotificationCenter::defaultCenter().post(Notification(name, nullptr, nullptr, userInfo));
    });
}

}  // namespace

void KeyboardNotifier::postWillShow(std::optional<Rect> endFrame) {
    postLater(UIKeyboardWillShowNotification, endFrame);
}

void KeyboardNotifier::postWillHide(std::optional<Rect> endFrame) {
    postLater(UIKeyboardWillHideNotification, endFrame);
}

}  // namespace Platform::Testing
