#pragma once
// The keyboard plugin: tells the page when the on-screen keyboard is about to appear (with its
// height in the main view) and to disappear, freezes the main web view's scrolling, suppresses
// the accessory bar above form fields and ends editing. No action answers.
//
// Threads: main thread only; the keyboard notifications are handled on the main queue.
#include <cstdint>
#include <string>

#include "Platform/UI/ScrollView.h"
#include "QuorvelLib/Classes/QRLPlugin.h"

namespace Platform {
class Notification;
class WebView;
}  // namespace Platform

class PellarKeyboard : public QRLPlugin, public Platform::ScrollViewDelegate {
  public:
    ~PellarKeyboard() override;

    std::string className() const override { return "PellarKeyboard"; }
    const ActionTable& actionTable() const override;
    /// Starts observing the keyboard; both flags start (and stay) false.
    void pluginInitialize() override;

    /// 0: boolean.
    void disableScroll(const QRLInvokedUrlCommand& command);
    /// 0: boolean.
    void hideKeyboardAccessoryBar(const QRLInvokedUrlCommand& command);
    void close(const QRLInvokedUrlCommand& command);
    void show(const QRLInvokedUrlCommand& command);

    void setDisableScroll(bool disableScroll);
    void setHideKeyboardAccessoryBar(bool hide);
    bool disableScrollFlag() const { return _disableScroll; }
    bool hideKeyboardAccessoryBarFlag() const { return _hideKeyboardAccessoryBar; }

    /// While scrolling is frozen: puts the page back at its top left.
    void scrollViewDidScroll(Platform::ScrollView& scrollView) override;

  private:
    /// The web view the plugin works on: the host's main web view, or its own without a host.
    std::shared_ptr<Platform::WebView> mainWebView() const;
    void keyboardWillShow(const Platform::Notification& notification);
    void keyboardWillHide();
    void evalJs(const std::string& script);

    std::uint64_t _keyboardShowObserver = 0;
    std::uint64_t _keyboardHideObserver = 0;
    bool _disableScroll = false;
    bool _hideKeyboardAccessoryBar = false;
};
