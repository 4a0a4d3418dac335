/*
 * Holds both ends of the console channel: the script that runs in the page and posts objects with
 * a level and a text, and the native function that checks such an object and logs it. The two
 * share only the member names level, text, source and line, so a renamed member must change on
 * both sides.
 */
#include "Platform/Gtk/PageConsole.h"

#include "Platform/Foundation/Log.h"

namespace Platform::PageConsole {

// The window flag makes a second run in the same page return at once; otherwise the wrappers would
// stack and post each call twice. Arguments are joined by spaces, strings as they are and others
// as JSON, so log('a', {b: 1}) posts a {"b":1}. Errors go through String, since JSON would give
// {}.
const std::string& script() {
    static const std::string kScript = R"JS((function () {
    'use strict';
    if (window.__quorvelConsoleForwarded) return;
    Object.defineProperty(window, '__quorvelConsoleForwarded', { value: true });
    function post(message) {
        try {
            var handlers = window.webkit && window.webkit.messageHandlers;
            if (handlers && handlers.quorvelConsole) handlers.quorvelConsole.postMessage(message);
        } catch (e) { /* the channel is closed: nothing to tell */ }
    }
    function text(value) {
        try {
            if (typeof value === 'string') return value;
            if (value instanceof Error) return String(value);
            var json = JSON.stringify(value);
            if (json !== undefined) return json;
        } catch (e) { /* cyclic or exotic: fall back to its own text */ }
        try { return String(value); } catch (e) { return Object.prototype.toString.call(value); }
    }
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
        var original = console[level];
        console[level] = function () {
            post({ level: level, text: Array.prototype.map.call(arguments, text).join(' ') });
            if (typeof original === 'function') return original.apply(console, arguments);
        };
    });
    window.addEventListener('error', function (event) {
        // A muted error says only that some script failed: the engine hides the rest for a
        // script of another origin, and the native side's own evaluations into a page without
        // the bridge (a document event before the first load) arrive this way too.
        if (!event.error && !event.filename && event.message === 'Script error.') return;
        post({ level: 'exception', text: String(event.message), source: String(event.filename || ''),
               line: Number(event.lineno) || 0 });
    });
    window.addEventListener('unhandledrejection', function (event) {
        post({ level: 'exception', text: 'Unhandled promise rejection: ' + text(event.reason),
               source: '', line: 0 });
    });
})();)JS";
    return kScript;
}

namespace {

// A missing member and one that is not a string both give the empty text, so get never meets a
// wrong type.
std::string textMember(const QRLValue& message, const char* key) {
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void print(const QRLValue& message) {
    // The order matters: each member is looked up only once the message is known to be an object
    // that contains it.
    if (!message.is_object() || !message.contains("level") || !message["level"].is_string() ||
        !message.contains("text") || !message["text"].is_string()) {
        // The replace handler keeps dump from throwing on text that is not valid UTF-8.
        QRLLog("[console] ignored a message that is not a console line: %@",
               message.dump(-1, ' ', false, QRLValue::error_handler_t::replace));
        return;
    }
    const std::string level = textMember(message, "level");
    const std::string text = textMember(message, "text");
    if (level != "exception") {
        QRLLog("[console.%@] %@", level, text);
        return;
    }
    // The page may post any number here; only a sensible line number is printed as one.
    long line = 0;
    if (const auto it = message.find("line"); it != message.end() && it->is_number()) {
        // The range is tested before the cast, which is undefined for a double that long cannot
        // hold. So 12.7 prints as 12, while -3 and 1e12 leave 0.
        const double number = it->get<double>();
        if (number >= 0 && number <= 1e9) line = static_cast<long>(number);
    }
    const std::string source = textMember(message, "source");
    // Without a source the line number is dropped too, as for unhandled rejections, which the
    // script posts with an empty source.
    if (source.empty())
        QRLLog("[uncaught exception] %@", text);
    else
        QRLLog("[uncaught exception] %@ (%@:%ld)", text, source, line);
}

}  // namespace Platform::PageConsole
