#pragma once
// The page's side of a page call (WebView::callFunctionKeepingLateAnswer), one text for every
// road that makes the calls: a function of the page's world given the function's dotted path and
// the parsed argument lists. It finds the function from the global object (the object before the
// last name is the call's `this`), calls it once per list, each call in its own try, and returns
// the JSON text of the calls' values: a string as it is, anything else "".
namespace Platform {

inline constexpr const char kPageCallFunction[] =
    "(function (path, a) {"
    "  var p = path.split('.'), o = globalThis, t = o;"
    "  for (var i = 0; i < p.length; i++) { t = o; o = o == null ? undefined : o[p[i]]; }"
    "  var r = [];"
    "  for (var j = 0; j < a.length; j++) {"
    "    var v = '';"
    "    try { if (typeof o === 'function') v = o.apply(t, a[j]); } catch (e) {}"
    "    r.push(typeof v === 'string' ? v : '');"
    "  }"
    "  return JSON.stringify(r);"
    "})";

}  // namespace Platform
