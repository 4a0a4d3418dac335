#pragma once
// The on-screen keyboard's notifications: posted on the default notification centre from tasks
// of the main queue just before the keyboard appears or goes, with the keyboard's end frame (in
// screen coordinates) under UIKeyboardFrameEndUserInfoKey of the user info.
//
// On Linux nothing posts them: GTK reports no on-screen keyboard (neither GtkIMContext nor
// WebKitGTK's input-method context, which learns only focus in and out), the compositor shows
// one by itself and at most shrinks the window, and the keyboards of mobile shells publish only
// whether they are visible, not the frame. Tests post them with Platform::Testing's
// KeyboardNotifier.
#include <optional>

#include "Platform/Foundation/Geometry.h"
#include "Platform/Foundation/QRLValue.h"

namespace Platform {

inline constexpr char UIKeyboardWillShowNotification[] = "UIKeyboardWillShowNotification";
inline constexpr char UIKeyboardWillHideNotification[] = "UIKeyboardWillHideNotification";
inline constexpr char UIKeyboardFrameEndUserInfoKey[] = "UIKeyboardFrameEndUserInfoKey";

/// The user info of a keyboard notification whose keyboard ends at `endFrame`.
QRLValue keyboardUserInfo(Rect endFrame);
/// The end frame in a notification's user info; absent when there is none or it is malformed.
std::optional<Rect> keyboardEndFrame(const QRLValue& userInfo);

}  // namespace Platform
