#pragma once
// The messages between the UI process and the web-process extension, each carrying one text
// (a GVariant of type "s"): the URL protocol's state, sent to the extension at start-up (as its
// initialisation data) and at every change; a log line of the extension, sent to the web view
// of the page that wrote it.
namespace Platform {

inline constexpr const char* kRequestFilterStateMessage = "quorvel.request-filter-state";
inline constexpr const char* kExtensionLogMessage = "quorvel.log";

}  // namespace Platform
