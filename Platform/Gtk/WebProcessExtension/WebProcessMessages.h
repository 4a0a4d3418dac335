#pragma once
// The messages between the UI process and the web-process extension. Each carries one text (a
// GVariant of type "s"): the URL protocol's state, sent to the extension at start-up (as its
// initialisation data) and at every change; a log line of the extension, sent to the web view
// of the page that wrote it. A page call goes to a page with the path of one of its functions
// and a JSON array of argument lists ("(ss)"), and is answered by the JSON array of the calls'
// values (see WebView::callFunctionKeepingLateAnswer). The channel fence carries nothing and
// wants no reply: it goes to a page before a script while calls sent by the page channel are still
// unanswered, and the extension makes every call waiting in the channel before it returns, so
// the script, which follows it on WebKit's own road, cannot overtake them.
namespace Platform {

inline constexpr const char* kRequestFilterStateMessage = "quorvel.request-filter-state";
inline constexpr const char* kExtensionLogMessage = "quorvel.log";
inline constexpr const char* kPageCallMessage = "quorvel.page-call";
inline constexpr const char* kPageChannelFenceMessage = "quorvel.page-channel-fence";

}  // namespace Platform
