/*
 * Packs the keyboard's end frame into a notification's user info and reads it back; both
 * directions must use the same key names.
 */
#include "Platform/UI/KeyboardNotifications.h"

namespace Platform {

QRLValue keyboardUserInfo(Rect endFrame) {
    return QRLValue::object(
        {{UIKeyboardFrameEndUserInfoKey, QRLValue::object({{"x", endFrame.x},
                                                           {"y", endFrame.y},
                                                           {"width", endFrame.width},
                                                           {"height", endFrame.height}})}});
}

// One missing or non-numeric part rejects the whole frame, so callers don't get a partly filled
// rectangle.
std::optional<Rect> keyboardEndFrame(const QRLValue& userInfo) {
    if (!userInfo.is_object()) return std::nullopt;
    const auto frame = userInfo.find(UIKeyboardFrameEndUserInfoKey);
    if (frame == userInfo.end() || !frame->is_object()) return std::nullopt;
    double parts[4];
    // The order matches the Rect fields filled from parts below.
    const char* keys[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto it = frame->find(keys[i]);
        if (it == frame->end() || !it->is_number()) return std::nullopt;
        parts[i] = it->get<double>();
    }
    return Rect{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace Platform
