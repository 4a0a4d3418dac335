#pragma once
// Header fields of a WebKit request (libsoup's header list) copied into our request value; used
// for navigation decisions and for custom-scheme requests alike.
#include "Platform/Foundation/URLRequest.h"

typedef struct _SoupMessageHeaders SoupMessageHeaders;

namespace Platform {

/// Adds every field of `headers` (absent: none) to `request`, in order, repeated names kept.
void addSoupHeaders(SoupMessageHeaders* headers, URLRequest& request);

}  // namespace Platform
