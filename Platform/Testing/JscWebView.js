/*
 * The page around the bridge script in JscWebView: just enough of a browser's window, document,
 * location, timers, console and XMLHttpRequest for the bridge and test pages, in plain
 * JavaScriptCore. Everything that leaves the page goes through `native`, the C++ side:
 *
 *   native.initialUrl, native.userAgent, native.readyState   the page's starting state
 *   native.navigate(url, kind, decided)   reports a navigation ("main" or "frame"); the decision
 *                                         arrives later through decided(allowed), or never
 *   native.schedule(id, ms)               asks for hooks.fireTimer(id) after ms milliseconds
 *   native.console(level, text)           one console line
 *   native.xhr(method, url, headersJson, body) → '{"status":…,"body":…}'   status 0: failed
 *
 * Evaluated as a function expression and called once with `native`; gives the hooks the C++
 * side calls back into.
 */
(function (native) {
    'use strict';
    var global = globalThis;
    var LISTENERS = Symbol('listeners');
    var STATE = Symbol('state');

    /* Console -------------------------------------------------------------------------------- */
    function textOf(value) {
        if (typeof value === 'string') return value;
        if (value instanceof Error) return String(value);
        if (value !== null && typeof value === 'object') {
            try {
                return JSON.stringify(value);
            } catch (e) {
                return String(value);
            }
        }
        return String(value);
    }
    var consoleObject = {};
    ['log', 'info', 'debug', 'warn', 'error'].forEach(function (level) {
        consoleObject[level] = function () {
            native.console(level, Array.prototype.map.call(arguments, textOf).join(' '));
        };
    });
    global.console = consoleObject;

    /* Events --------------------------------------------------------------------------------- */
    class Event {
        constructor(type, init) {
            this[STATE] = { type: String(type), target: null, currentTarget: null, defaultPrevented: false };
            this.bubbles = !!(init && init.bubbles);
            this.cancelable = !!(init && init.cancelable);
        }
        get type() { return this[STATE].type; }
        get target() { return this[STATE].target; }
        get currentTarget() { return this[STATE].currentTarget; }
        get defaultPrevented() { return this[STATE].defaultPrevented; }
        preventDefault() { if (this.cancelable) this[STATE].defaultPrevented = true; }
        stopPropagation() {}
        stopImmediatePropagation() { this[STATE].stopped = true; }
        initEvent(type, bubbles, cancelable) {
            this[STATE].type = String(type);
            this.bubbles = !!bubbles;
            this.cancelable = !!cancelable;
        }
    }

    class CustomEvent extends Event {
        constructor(type, init) {
            super(type, init);
            this.detail = init && 'detail' in init ? init.detail : null;
        }
        initCustomEvent(type, bubbles, cancelable, detail) {
            this.initEvent(type, bubbles, cancelable);
            this.detail = detail;
        }
    }

    // Listeners run in the order they were added, each on its own: like a browser, an exception
    // in one is reported and the next still runs. An "on<type>" handler runs after them.
    var eventTargetMethods = {
        addEventListener: function (type, listener, options) {
            if (!listener) return;
            var map = this[LISTENERS] || (this[LISTENERS] = Object.create(null));
            var list = map[type] || (map[type] = []);
            if (list.some(function (entry) { return entry.listener === listener; })) return;
            list.push({ listener: listener, once: !!(options && typeof options === 'object' && options.once) });
        },
        removeEventListener: function (type, listener) {
            var list = this[LISTENERS] && this[LISTENERS][type];
            if (!list) return;
            var index = list.findIndex(function (entry) { return entry.listener === listener; });
            if (index >= 0) list.splice(index, 1);
        },
        dispatchEvent: function (event) {
            var state = event[STATE];
            state.target = this;
            state.currentTarget = this;
            state.stopped = false;
            var list = this[LISTENERS] && this[LISTENERS][event.type];
            var entries = list ? list.slice() : [];
            var handler = this['on' + event.type];
            for (var i = 0; i < entries.length && !state.stopped; i++) {
                var entry = entries[i];
                if (list.indexOf(entry) < 0) continue;  // removed by an earlier listener
                if (entry.once) this.removeEventListener(event.type, entry.listener);
                callListener(this, entry.listener, event);
            }
            if (typeof handler === 'function' && !state.stopped) callListener(this, handler, event);
            state.currentTarget = null;
            return !state.defaultPrevented;
        },
    };

    function callListener(target, listener, event) {
        try {
            if (typeof listener === 'function') listener.call(target, event);
            else if (typeof listener.handleEvent === 'function') listener.handleEvent(event);
        } catch (e) {
            consoleObject.error('Uncaught ' + String(e) + (e && e.stack ? '\n' + e.stack : ''));
        }
    }

    class EventTarget {}
    Object.assign(EventTarget.prototype, eventTargetMethods);

    /* Elements and the document -------------------------------------------------------------- */
    class Element extends EventTarget {
        constructor(tagName, ownerDocument) {
            super();
            this.tagName = String(tagName).toUpperCase();
            this.nodeName = this.tagName;
            this.ownerDocument = ownerDocument;
            this.style = {};
            this.childNodes = [];
            this.parentNode = null;
            this.attributes = Object.create(null);
        }
        get children() { return this.childNodes.slice(); }
        get firstChild() { return this.childNodes[0] || null; }
        get isConnected() {
            for (var node = this; node; node = node.parentNode) if (node === document) return true;
            return false;
        }
        get id() { return this.getAttribute('id') || ''; }
        set id(value) { this.setAttribute('id', value); }
        setAttribute(name, value) { this.attributes[String(name).toLowerCase()] = String(value); }
        getAttribute(name) {
            name = String(name).toLowerCase();
            return name in this.attributes ? this.attributes[name] : null;
        }
        removeAttribute(name) { delete this.attributes[String(name).toLowerCase()]; }
        appendChild(child) { return this.insertBefore(child, null); }
        insertBefore(child, reference) {
            if (child.parentNode) child.parentNode.removeChild(child);
            var index = reference ? this.childNodes.indexOf(reference) : -1;
            if (index < 0) this.childNodes.push(child);
            else this.childNodes.splice(index, 0, child);
            child.parentNode = this;
            if (child.isConnected) connected(child);
            return child;
        }
        removeChild(child) {
            var index = this.childNodes.indexOf(child);
            if (index < 0) throw new Error('NotFoundError: the node is not a child of this node');
            this.childNodes.splice(index, 1);
            child.parentNode = null;
            return child;
        }
        remove() { if (this.parentNode) this.parentNode.removeChild(this); }
        connectedCallback() {}
    }

    // A frame navigates when its src is set while it is in the document, and when it enters
    // the document with a src. Setting the same src again navigates again, as in a browser.
    class IFrameElement extends Element {
        get src() { return this.getAttribute('src') || ''; }
        set src(value) { this.setAttribute('src', value); }
        setAttribute(name, value) {
            super.setAttribute(name, value);
            if (String(name).toLowerCase() === 'src' && this.isConnected) this.connectedCallback();
        }
        connectedCallback() {
            var src = this.getAttribute('src');
            if (src) native.navigate(src, 'frame', null);
        }
    }

    function connected(node) {
        node.connectedCallback();
        node.childNodes.forEach(connected);
    }

    class Document extends EventTarget {
        constructor() {
            super();
            this.readyState = native.readyState;
        }
        createElement(tagName) {
            return String(tagName).toLowerCase() === 'iframe' ? new IFrameElement(tagName, this) : new Element(tagName, this);
        }
        createEvent(kind) {
            return String(kind) === 'CustomEvent' ? new CustomEvent('') : new Event('');
        }
        getElementById(id) {
            var found = null;
            (function walk(node) {
                node.childNodes.forEach(function (child) {
                    if (!found && child.getAttribute('id') === id) found = child;
                    if (!found) walk(child);
                });
            })(this);
            return found;
        }
        get location() { return location; }
        set location(url) { location.href = url; }
    }

    var document = new Document();
    document.childNodes = [];
    document.documentElement = new Element('html', document);
    document.head = new Element('head', document);
    document.body = new Element('body', document);
    document.childNodes.push(document.documentElement);
    document.documentElement.parentNode = document;
    document.documentElement.appendChild(document.head);
    document.documentElement.appendChild(document.body);

    /* Location ------------------------------------------------------------------------------- */
    // The address changes when the navigation is allowed, not when it is asked for. Only the
    // address changes: the double loads no other page.
    var currentHref = native.initialUrl;

    function withoutFragment(href) {
        var index = href.indexOf('#');
        return index < 0 ? href : href.slice(0, index);
    }

    function fragmentOf(href) {
        var index = href.indexOf('#');
        return index < 0 ? '' : href.slice(index + 1);
    }

    function resolve(url) {
        url = String(url);
        if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(url)) return url;
        if (url.charAt(0) === '#') return withoutFragment(currentHref) + url;
        var base = withoutFragment(currentHref).replace(/[?].*$/, '');
        if (url.charAt(0) === '/') {
            var origin = /^[A-Za-z][A-Za-z0-9+.-]*:\/\/[^/]*/.exec(base);
            return (origin ? origin[0] : '') + url;
        }
        return base.replace(/[^/]*$/, '') + url;
    }

    function navigateMainFrame(url) {
        native.navigate(url, 'main', function (allowed) {
            if (!allowed) return;
            var sameDocument = withoutFragment(url) === withoutFragment(currentHref);
            var oldHref = currentHref;
            currentHref = url;
            if (sameDocument && fragmentOf(url) !== fragmentOf(oldHref)) {
                var event = new Event('hashchange');
                event.oldURL = oldHref;
                event.newURL = url;
                global.dispatchEvent(event);
            }
        });
    }

    var location = {
        get href() { return currentHref; },
        set href(url) { navigateMainFrame(resolve(url)); },
        get hash() {
            var fragment = fragmentOf(currentHref);
            return fragment ? '#' + fragment : '';
        },
        set hash(value) {
            value = String(value);
            if (value.charAt(0) === '#') value = value.slice(1);
            // Setting the fragment it already has is no navigation.
            if (value === fragmentOf(currentHref) && currentHref.indexOf('#') >= 0) return;
            navigateMainFrame(withoutFragment(currentHref) + '#' + value);
        },
        get protocol() { return (/^[A-Za-z][A-Za-z0-9+.-]*:/.exec(currentHref) || [''])[0]; },
        get pathname() {
            var match = /^[A-Za-z][A-Za-z0-9+.-]*:(\/\/[^/?#]*)?([^?#]*)/.exec(currentHref);
            return match ? match[2] : '';
        },
        assign: function (url) { this.href = url; },
        replace: function (url) { this.href = url; },
        reload: function () { navigateMainFrame(currentHref); },
        toString: function () { return currentHref; },
    };

    /* Timers --------------------------------------------------------------------------------- */
    var timers = new Map();
    var nextTimerId = 1;

    function addTimer(fn, ms, args, repeat) {
        if (typeof fn !== 'function') {
            var source = String(fn);
            fn = function () { (0, eval)(source); };
        }
        var id = nextTimerId++;
        ms = Math.max(0, Number(ms) || 0);
        timers.set(id, { fn: fn, ms: ms, args: args, repeat: repeat });
        native.schedule(id, ms);
        return id;
    }

    global.setTimeout = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); };
    global.setInterval = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); };
    global.clearTimeout = global.clearInterval = function (id) { timers.delete(id); };

    /* XMLHttpRequest ------------------------------------------------------------------------- */
    // The request reaches the C++ side at send(); a synchronous one is answered before send()
    // returns (a failed one throws, as in a browser), an asynchronous one on a later turn.
    class XMLHttpRequest extends EventTarget {
        constructor() {
            super();
            this.readyState = 0;
            this.status = 0;
            this.statusText = '';
            this.responseText = '';
            this.response = '';
            this[STATE] = { headers: [] };
        }
        open(method, url, async) {
            this[STATE] = { method: String(method).toUpperCase(), url: String(url), async: async !== false, headers: [] };
            this.readyState = 1;
        }
        setRequestHeader(name, value) {
            if (this.readyState !== 1) throw new Error('InvalidStateError: open() first');
            this[STATE].headers.push([String(name), String(value)]);
        }
        getResponseHeader() { return null; }
        getAllResponseHeaders() { return ''; }
        abort() {}
        send(body) {
            if (this.readyState !== 1) throw new Error('InvalidStateError: open() first');
            var state = this[STATE];
            var answer = JSON.parse(native.xhr(state.method, state.url, JSON.stringify(state.headers), body == null ? '' : String(body)));
            var self = this;
            var finish = function () {
                self.readyState = 4;
                self.status = answer.status;
                self.responseText = self.response = answer.body;
                self.dispatchEvent(new Event('readystatechange'));
                self.dispatchEvent(new Event(answer.status === 0 ? 'error' : 'load'));
                self.dispatchEvent(new Event('loadend'));
            };
            if (state.async) {
                global.setTimeout(finish, 0);
                return;
            }
            if (answer.status === 0) {
                this.readyState = 4;
                throw new Error('NetworkError: a network error occurred for ' + state.url);
            }
            finish();
        }
    }

    /* The window ----------------------------------------------------------------------------- */
    global.window = global;
    global.self = global;
    global.document = document;
    Object.defineProperty(global, 'location', {
        get: function () { return location; },
        set: function (url) { location.href = url; },
        configurable: true,
    });
    global.navigator = { userAgent: native.userAgent, language: 'en-US', onLine: true };
    Object.keys(eventTargetMethods).forEach(function (name) {
        global[name] = eventTargetMethods[name].bind(global);
    });
    global.Event = Event;
    global.CustomEvent = CustomEvent;
    global.EventTarget = EventTarget;
    global.XMLHttpRequest = XMLHttpRequest;

    return {
        fireTimer: function (id) {
            var timer = timers.get(id);
            if (!timer) return;  // cleared
            if (timer.repeat) native.schedule(id, timer.ms);
            else timers.delete(id);
            timer.fn.apply(global, timer.args);
        },
    };
})
