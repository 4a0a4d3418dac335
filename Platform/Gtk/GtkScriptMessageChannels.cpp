/*
 * Opens named channels from page scripts to receivers in the application. Adding one registers a
 * WebKit message handler, connects its signal, installs the script at document start and also runs
 * it in the current page. A message then arrives in received, is turned from a JavaScript value
 * into JSON and on into a QRLValue, and goes to the channel's receiver. Closing undoes the signal,
 * the handler and the script, and must come before the channel's memory is freed.
 */
#include "Platform/Gtk/GtkScriptMessageChannels.h"

#include <webkit/webkit.h>

#include <algorithm>

#include "Platform/Dispatch/MainThread.h"
#include "Platform/Foundation/JSONSerialization.h"
#include "Platform/Foundation/Log.h"

namespace Platform {

// The signal handler holds this object's bare address, so it lives on the heap and stays put when
// the vector of channels grows or loses an entry.
struct GtkScriptMessageChannels::Channel {
    std::string name;
    std::string world;
    Receiver receiver;
    WebKitUserScript* script = nullptr;  // owned (one reference)
    gulong signal = 0;
};

namespace {

WebKitUserContentManager* managerOf(void* view) {
    return webkit_web_view_get_user_content_manager(static_cast<WebKitWebView*>(view));
}

// WebKit takes null, not an empty string, for the page's own world.
const char* worldOrNull(const std::string& world) {
    return world.empty() ? nullptr : world.c_str();
}

/// What JSON makes of a posted value; undefined and functions become null.
QRLValue valueOf(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value)) return nullptr;
    // The JSON text is ours and is freed once it has been parsed.
    gchar* json = jsc_value_to_json(value, 0);
    if (!json) return nullptr;
    auto parsed = JSONSerialization::read(json, true);
    g_free(json);
    return parsed ? std::move(*parsed) : QRLValue(nullptr);
}

}  // namespace

GtkScriptMessageChannels::GtkScriptMessageChannels(void* webView) : view_(webView) {}

GtkScriptMessageChannels::~GtkScriptMessageChannels() {
    for (auto& channel : channels_) close(*channel);
}

bool GtkScriptMessageChannels::add(const std::string& name, const std::string& world,
                                   const std::string& script, Receiver receiver) {
    Platform::assertMainThread("GtkScriptMessageChannels::add");
    // A name is refused even when it is open in another world: the signal's detail is the name
    // alone, so both channels would hear each other's messages.
    if (name.empty() || isOpen(name)) return false;
    WebKitUserContentManager* manager = managerOf(view_);
    if (!webkit_user_content_manager_register_script_message_handler(manager, name.c_str(),
                                                                     worldOrNull(world))) {
        QRLLog("GtkWebView: WebKit refused the script message channel %@", name);
        return false;
    }
    auto channel = std::make_unique<Channel>();
    channel->name = name;
    channel->world = world;
    channel->receiver = std::move(receiver);
    // For a channel called log the signal is script-message-received::log, which leaves out the
    // messages of other handlers.
    const std::string signal = "script-message-received::" + name;
    channel->signal =
        g_signal_connect(manager, signal.c_str(), G_CALLBACK(received), channel.get());
    // The pointers left null are WebKit's allow and block lists: the script applies whatever the
    // page's address.
    channel->script =
        world.empty()
            ? webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, channel->script);
    // The page shown now started before the script was added.
    webkit_web_view_evaluate_javascript(static_cast<WebKitWebView*>(view_), script.data(),
                                        static_cast<gssize>(script.size()), worldOrNull(world),
                                        nullptr, nullptr, nullptr, nullptr);
    channels_.push_back(std::move(channel));
    return true;
}

void GtkScriptMessageChannels::remove(const std::string& name) {
    Platform::assertMainThread("GtkScriptMessageChannels::remove");
    const auto it = std::find_if(channels_.begin(), channels_.end(),
                                 [&](const auto& channel) { return channel->name == name; });
    if (it == channels_.end()) return;
    close(**it);
    channels_.erase(it);
}

bool GtkScriptMessageChannels::isOpen(const std::string& name) const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [&](const auto& channel) { return channel->name == name; });
}

void GtkScriptMessageChannels::close(Channel& channel) {
    WebKitUserContentManager* manager = managerOf(view_);
    // Disconnected first, since the handler's data is the channel the caller is about to free.
    if (channel.signal) g_signal_handler_disconnect(manager, channel.signal);
    channel.signal = 0;
    webkit_user_content_manager_unregister_script_message_handler(manager, channel.name.c_str(),
                                                                  worldOrNull(channel.world));
    if (channel.script) {
        webkit_user_content_manager_remove_script(manager, channel.script);
        // The manager held a reference of its own, which the removal dropped; this one is ours.
        webkit_user_script_unref(channel.script);
        channel.script = nullptr;
    }
}

void GtkScriptMessageChannels::received(void*, void* value, void* data) {
    // A copy: the receiver may close its own channel.
    const Receiver receiver = static_cast<Channel*>(data)->receiver;
    // A value that has no JSON form still reaches the receiver, as null.
    if (receiver) receiver(valueOf(static_cast<JSCValue*>(value)));
}

}  // namespace Platform
