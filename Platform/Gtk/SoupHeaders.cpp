/*
 * Walks libsoup's header list with its iterator and hands each field to addValue(), which takes
 * the value before the name.
 */
#include "Platform/Gtk/SoupHeaders.h"

#include <libsoup/soup.h>

namespace Platform {

void addSoupHeaders(SoupMessageHeaders* headers, URLRequest& request) {
    if (!headers) return;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) request.addValue(value, name);
}

}  // namespace Platform
