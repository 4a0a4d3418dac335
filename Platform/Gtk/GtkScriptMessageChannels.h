#pragma once
// The script-message channels of one WebKitGTK web view: each is a script message handler of
// the web view's user content manager, in the page's world or a world of its own, with a user
// script that posts to it. Main thread only; the owner decides when a message is delivered.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class GtkScriptMessageChannels {
  public:
    using Receiver = std::function<void(const QRLValue& body)>;

    /// For `webView` (a WebKitWebView*, not owned; it outlives this object).
    explicit GtkScriptMessageChannels(void* webView);
    /// Closes every channel.
    ~GtkScriptMessageChannels();
    GtkScriptMessageChannels(const GtkScriptMessageChannels&) = delete;
    GtkScriptMessageChannels& operator=(const GtkScriptMessageChannels&) = delete;

    /// Registers the handler `name` in `world` (empty: the page's world), adds `script` for the
    /// top frame at document start and runs it once in the page shown now (so it must tolerate
    /// running twice in one document). False when `name` is taken or WebKit refuses it.
    bool add(const std::string& name, const std::string& world, const std::string& script,
             Receiver receiver);
    /// Closes the channel `name`; nothing when it is not open.
    void remove(const std::string& name);
    bool isOpen(const std::string& name) const;

  private:
    struct Channel;
    static void received(void* manager, void* value, void* data);
    void close(Channel& channel);

    void* view_;
    std::vector<std::unique_ptr<Channel>> channels_;
};

}  // namespace Platform
