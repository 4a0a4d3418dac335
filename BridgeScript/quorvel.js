/*
 * quorvel.js — the page-side half of the command bridge.
 *
 * Page code calls native services with
 *
 *     quorvel.exec(success, fail, service, action, args)
 *
 * Each call becomes one command, [callbackId, service, action, args], kept in a queue here.
 * When the queue goes from empty to non-empty the script signals the native side, which then
 * takes the whole queue as one batch (the JSON text of an array of commands). Results come back
 * as evaluations of nativeCallback(), which runs the page's callback and hands over whatever the
 * page queued meanwhile as its return value, so a burst of calls and their follow-up calls
 * travel without any further signal.
 *
 * Signals (setJsToNativeBridgeMode):
 *   VEX_NAVIGATION  a hidden iframe navigates to "vex://ready"; the native side refuses the
 *                   navigation and fetches the queue with nativeFetchMessages(). The default.
 *   FRAGMENT        the page's fragment becomes "%01" or "%02" followed by the percent-encoded
 *                   batch; the native side takes the batch from the fourth character on. The
 *                   two prefixes alternate, so that every signal changes the fragment (setting a
 *                   fragment to its current value is no navigation at all). A batch too long for
 *                   a URL is left queued and the bare prefix is sent: the native side then
 *                   fetches it. The signal replaces the page's URL rather than adding a
 *                   history entry, and right after it the page's own URL is put back, so a
 *                   reload is never read as a signal.
 *   XHR_EXEC        a synchronous request to "/!vex_exec" with the header "rc" (the request
 *                   number: 1 for the first request of this page, then strictly increasing) and,
 *                   when the user agent ends in "(<number>)", the header "vc" with that
 *                   controller number. The batch itself is not sent in a header (header values
 *                   cannot carry every character of a batch, and a request that carries one is
 *                   left to the network by the native side); the native side fetches it. When
 *                   the request fails, the signal falls back to the navigation.
 *
 * Plain ES2017 with no dependencies: the script runs in every engine the web views use and in
 * the JavaScriptCore test double, which has no btoa/atob, so Base64 is done here.
 */
(function (global) {
    'use strict';

    if (global.quorvel && typeof global.quorvel.require === 'function') {
        // Loaded twice (a page that includes the script again): the first copy owns the queue
        // and the callbacks, a second one would lose them.
        if (global.console) global.console.log('quorvel.js is already loaded; the second copy is ignored');
        return;
    }

    /* ---------------------------------------------------------------------------------------
     * A tiny module system: define(id, factory) registers, require(id) builds once and caches.
     * The factory is called as factory(require, exports, module); it may replace
     * module.exports. A module is cached before its factory runs, so that a cycle sees the
     * exports built so far instead of recursing forever.
     */
    var factories = Object.create(null);
    var modules = Object.create(null);

    function define(id, factory) {
        if (typeof id !== 'string' || id === '') throw new TypeError('quorvel.define: the module id must be a non-empty string');
        if (typeof factory !== 'function') throw new TypeError('quorvel.define: the factory of ' + id + ' must be a function');
        if (id in factories) throw new Error('quorvel.define: module ' + id + ' is already defined');
        factories[id] = factory;
    }

    function require(id) {
        if (id in modules) return modules[id].exports;
        if (!(id in factories)) throw new Error('quorvel.require: module ' + id + ' not found');
        var module = { id: id, exports: {} };
        modules[id] = module;
        try {
            factories[id](require, module.exports, module);
        } catch (e) {
            delete modules[id];  // a failed build may be retried rather than leave half a module
            throw e;
        }
        return module.exports;
    }

    /* ---------------------------------------------------------------------------------------
     * Errors of page code that the bridge runs (callbacks, event listeners, native scripts) are
     * reported on the console and never travel further: the bridge must still give the native
     * side its batch, and one faulty callback must not stop the others.
     */
    define('quorvel/report', function (require, exports, module) {
        module.exports = function report(what, error) {
            var text = what;
            if (arguments.length > 1) {
                text += ': ' + String(error);
                if (error && typeof error.stack === 'string' && error.stack !== '') text += '\n' + error.stack;
            }
            if (global.console && typeof global.console.error === 'function') global.console.error(text);
        };
    });

    /* ---------------------------------------------------------------------------------------
     * Base64 (RFC 4648 alphabet, "=" padding, no line breaks) between byte buffers and text.
     * Decoding is as lenient as the native side's: every character outside the alphabet is
     * skipped wherever it stands, a final group of three symbols gives two bytes, of two
     * symbols one byte, of one symbol nothing.
     */
    define('quorvel/base64', function (require, exports) {
        var ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
        var SYMBOL_VALUES = new Int8Array(128).fill(-1);
        for (var i = 0; i < ALPHABET.length; i++) SYMBOL_VALUES[ALPHABET.charCodeAt(i)] = i;

        // The bytes of an ArrayBuffer or of any view on one (typed array, DataView).
        function bytesOf(data) {
            if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
            return new Uint8Array(data);
        }

        exports.fromArrayBuffer = function (data) {
            var bytes = bytesOf(data);
            var n = bytes.length;
            var pieces = [];
            var piece = '';
            var i = 0;
            for (; i + 2 < n; i += 3) {
                var triple = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
                piece += ALPHABET[triple >> 18] + ALPHABET[(triple >> 12) & 63] +
                    ALPHABET[(triple >> 6) & 63] + ALPHABET[triple & 63];
                if (piece.length >= 8192) {  // join in pieces: large buffers stay linear
                    pieces.push(piece);
                    piece = '';
                }
            }
            if (n - i === 1) {
                piece += ALPHABET[bytes[i] >> 2] + ALPHABET[(bytes[i] & 3) << 4] + '==';
            } else if (n - i === 2) {
                var pair = (bytes[i] << 8) | bytes[i + 1];
                piece += ALPHABET[pair >> 10] + ALPHABET[(pair >> 4) & 63] + ALPHABET[(pair & 15) << 2] + '=';
            }
            pieces.push(piece);
            return pieces.join('');
        };

        exports.toArrayBuffer = function (text) {
            text = String(text);
            var symbols = 0;
            var k;
            for (k = 0; k < text.length; k++) {
                var c = text.charCodeAt(k);
                if (c < 128 && SYMBOL_VALUES[c] >= 0) symbols++;
            }
            var out = new Uint8Array(Math.floor(symbols * 3 / 4));
            var group = 0;
            var count = 0;
            var o = 0;
            for (k = 0; k < text.length; k++) {
                var code = text.charCodeAt(k);
                var value = code < 128 ? SYMBOL_VALUES[code] : -1;
                if (value < 0) continue;
                group = (group << 6) | value;
                if (++count === 4) {
                    out[o++] = group >> 16;
                    out[o++] = (group >> 8) & 255;
                    out[o++] = group & 255;
                    group = 0;
                    count = 0;
                }
            }
            if (count === 3) {
                out[o++] = group >> 10;
                out[o++] = (group >> 2) & 255;
            } else if (count === 2) {
                out[o++] = group >> 4;
            }
            return out.buffer;
        };
    });

    /* ---------------------------------------------------------------------------------------
     * Events the native side fires in the page, and the sticky "deviceready".
     */
    define('quorvel/events', function (require, exports) {
        var report = require('quorvel/report');
        var document = global.document;

        // A plain, non-bubbling event of `type` with every own field of `data` copied onto it.
        // Fields the event itself owns and keeps read-only (type, isTrusted, …) stay as they are.
        function createEvent(type, data) {
            var event = null;
            if (typeof global.Event === 'function') {
                try {
                    event = new global.Event(type, { bubbles: false, cancelable: false });
                } catch (e) {
                    event = null;  // an engine without the Event constructor
                }
            }
            if (!event) {
                event = document.createEvent('Events');
                event.initEvent(type, false, false);
            }
            if (data && typeof data === 'object') {
                Object.keys(data).forEach(function (key) {
                    try {
                        event[key] = data[key];
                    } catch (e) {
                        // a read-only field of the event
                    }
                });
            }
            return event;
        }
        exports.createEvent = createEvent;

        // The third argument of the document form ("quorvel.fireDocumentEvent('pause', null,
        // true);") asks for the handlers to run before the call returns; every event here is
        // dispatched synchronously, so it changes nothing.
        exports.fireDocumentEvent = function (type, data) {
            document.dispatchEvent(createEvent(type, data));
        };

        exports.fireWindowEvent = function (type, data) {
            global.dispatchEvent(createEvent(type, data));
        };

        // "deviceready" fires once, when the bridge is up; a listener added after that runs at
        // once (before addEventListener returns), so page code and native scripts such as the
        // open-URL hand-over may listen for it at any time.
        var deviceReadyEvent = null;
        var addDocumentListener = document.addEventListener;
        document.addEventListener = function (type, listener, options) {
            if (type !== 'deviceready' || !deviceReadyEvent) return addDocumentListener.call(document, type, listener, options);
            try {
                if (typeof listener === 'function') listener.call(document, deviceReadyEvent);
                else if (listener && typeof listener.handleEvent === 'function') listener.handleEvent(deviceReadyEvent);
            } catch (e) {
                report('Error in a deviceready listener', e);
            }
        };

        exports.fireDeviceReady = function () {
            if (deviceReadyEvent) return;
            // Marked fired before the dispatch: a listener added by a deviceready listener
            // still runs (an event does not reach listeners added during its own dispatch).
            deviceReadyEvent = createEvent('deviceready');
            document.dispatchEvent(deviceReadyEvent);
        };

        exports.deviceReadyFired = function () {
            return deviceReadyEvent !== null;
        };
    });

    /* ---------------------------------------------------------------------------------------
     * The command bridge.
     */
    define('quorvel/exec', function (require, exports, module) {
        var base64 = require('quorvel/base64');
        var report = require('quorvel/report');

        var Status = { NO_RESULT: 0, OK: 1 };
        var jsToNativeModes = { VEX_NAVIGATION: 0, FRAGMENT: 1, XHR_EXEC: 2 };
        var bridgeMode = jsToNativeModes.VEX_NAVIGATION;

        var queue = [];                       // JSON text of each queued command, oldest first
        var callbacks = Object.create(null);  // callback id → { success, fail }
        // Callback ids count on from a random start, so that a late answer meant for an
        // earlier page of this web view cannot reach a callback of this one.
        var callbackCounter = Math.floor(Math.random() * 1000000000);
        var nativeDepth = 0;                  // > 0 while the native side is evaluating us

        // A callback id the native side accepts: letters, digits, ".", "_" and "-", at most 100
        // characters — the service name, cleaned and shortened, then the counter.
        function nextCallbackId(service) {
            return service.replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 80) + (callbackCounter++);
        }

        function isArrayBuffer(value) {
            return Object.prototype.toString.call(value) === '[object ArrayBuffer]';
        }

        // Byte buffers among the top-level arguments travel as {"QRLType": "ArrayBuffer"}
        // objects; deeper ones are not looked at by the native side either.
        function encodeArgument(arg) {
            if (isArrayBuffer(arg) || ArrayBuffer.isView(arg)) {
                return { QRLType: 'ArrayBuffer', data: base64.fromArrayBuffer(arg) };
            }
            return arg;
        }

        // A result message back in page terms: ArrayBuffer objects become ArrayBuffers; a
        // MultiPart message becomes the list of its decoded parts, which a callback receives as
        // separate arguments. Any other message is one argument as it is.
        function callbackArguments(message) {
            if (message && typeof message === 'object' && !Array.isArray(message)) {
                if (message.QRLType === 'MultiPart') {
                    return Array.isArray(message.messages) ? message.messages.map(decodePart) : [];
                }
            }
            return [decodePart(message)];
        }

        function decodePart(message) {
            if (message && typeof message === 'object' && message.QRLType === 'ArrayBuffer') {
                return base64.toArrayBuffer(typeof message.data === 'string' ? message.data : '');
            }
            return message;
        }

        function exec(success, fail, service, action, args) {
            if (typeof service !== 'string' || service === '') throw new TypeError('quorvel.exec: the service must be a non-empty string');
            if (typeof action !== 'string' || action === '') throw new TypeError('quorvel.exec: the action must be a non-empty string');
            if (success != null && typeof success !== 'function') throw new TypeError('quorvel.exec: the success callback must be a function');
            if (fail != null && typeof fail !== 'function') throw new TypeError('quorvel.exec: the fail callback must be a function');
            if (args == null) args = [];
            if (!Array.isArray(args)) throw new TypeError('quorvel.exec: the arguments must be an array');

            // Every command gets a fresh id, also one without callbacks: an answer to it is
            // simply ignored, and plugins that key their work by callback id keep working.
            var callbackId = nextCallbackId(service);
            // Serialised now: the native side gets the arguments as they are at the call, and a
            // cyclic argument fails here, in the caller, with nothing queued.
            var command = JSON.stringify([callbackId, service, action, args.map(encodeArgument)]);
            if (success || fail) callbacks[callbackId] = { success: success, fail: fail };
            queue.push(command);
            // One signal per burst. Inside a native evaluation there is none: the evaluation's
            // return value carries the queue.
            if (queue.length === 1 && nativeDepth === 0) signalNative();
        }

        function nativeFetchMessages() {
            if (queue.length === 0) return '';
            var batch = '[' + queue.join(',') + ']';
            queue = [];
            return batch;
        }

        // Runs page code on behalf of the native side. Whatever it throws is reported, so the
        // caller can still return the queue.
        function runForNative(what, fn) {
            nativeDepth++;
            try {
                fn();
            } catch (e) {
                report(what, e);
            } finally {
                nativeDepth--;
            }
        }

        // One result: status OK calls the success callback, NO_RESULT none (it only decides
        // whether the callback stays), any other status the fail callback. The callback stays
        // registered only when keepCallback is true. Unknown ids are ignored.
        function deliver(callbackId, status, message, keepCallback, which) {
            var entry = callbacks[callbackId];
            if (!entry) return;
            if (!keepCallback) delete callbacks[callbackId];
            status = Number(status);
            if (status === Status.NO_RESULT) return;
            var callback = which ? entry[which] : (status === Status.OK ? entry.success : entry.fail);
            if (typeof callback === 'function') callback.apply(null, callbackArguments(message));
        }

        function nativeCallback(callbackId, status, message, keepCallback) {
            runForNative('Error in callback ' + callbackId, function () {
                deliver(callbackId, status, message, keepCallback);
            });
            return nativeFetchMessages();
        }

        function nativeEvalAndFetch(fn) {
            runForNative('Error in a native script', function () {
                if (typeof fn !== 'function') throw new TypeError('nativeEvalAndFetch needs a function');
                fn();
            });
            return nativeFetchMessages();
        }

        // The older answer forms: "quorvel.callbackSuccess('<id>', <record>);" and
        // callbackError, with the record {status, message, keepCallback}. The form names the
        // callback; NO_RESULT calls none.
        function olderCallback(which) {
            return function (callbackId, record) {
                record = record || {};
                try {
                    deliver(callbackId, record.status, record.message, record.keepCallback, which);
                } catch (e) {
                    report('Error in ' + which + ' callback ' + callbackId, e);
                }
            };
        }

        /* Signals ------------------------------------------------------------------------- */

        function signalNative() {
            if (bridgeMode === jsToNativeModes.FRAGMENT) scheduleFragmentSignal();
            else if (bridgeMode === jsToNativeModes.XHR_EXEC) signalByRequest() || signalByNavigation();
            else signalByNavigation();
        }

        // The navigation of a hidden iframe: the page itself stays where it is. The frame is
        // made once and put in the document (a frame outside it does not navigate).
        var signalFrame = null;
        function signalByNavigation() {
            var document = global.document;
            if (!signalFrame || !signalFrame.parentNode) {
                signalFrame = document.createElement('iframe');
                signalFrame.style.display = 'none';
                (document.body || document.documentElement).appendChild(signalFrame);
            }
            signalFrame.src = 'vex://ready';
        }

        // The fragment carries the batch, so the signal waits for the end of the burst (the
        // next turn) and then takes everything queued by then.
        var MAX_FRAGMENT_PAYLOAD = 32768;
        var fragmentPrefix = '%01';
        var fragmentSignalScheduled = false;
        function scheduleFragmentSignal() {
            if (fragmentSignalScheduled) return;
            fragmentSignalScheduled = true;
            global.setTimeout(function () {
                fragmentSignalScheduled = false;
                signalByFragment();
            }, 0);
        }

        function signalByFragment() {
            if (queue.length === 0) return;  // fetched meanwhile
            var payload = '';
            try {
                payload = encodeURIComponent('[' + queue.join(',') + ']');
            } catch (e) {
                payload = '';  // not encodable: leave it queued for the native fetch
            }
            if (payload.length > MAX_FRAGMENT_PAYLOAD) payload = '';
            if (payload !== '') queue = [];
            var prefix = fragmentPrefix;
            fragmentPrefix = prefix === '%01' ? '%02' : '%01';
            // Replacing, not assigning: each signal would otherwise be a history entry of its own.
            var pageURL = global.location.href;
            var hashAt = pageURL.indexOf('#');
            global.location.replace((hashAt < 0 ? pageURL : pageURL.slice(0, hashAt)) + '#' + prefix + payload);
            restoreURL(pageURL);
        }

        // The signal's fragment must not stay in the page's URL: a reload (or a bookmark) would
        // read as the signal again and replay its batch. The page's own URL comes back in place,
        // without a history entry of its own.
        function restoreURL(pageURL) {
            var history = global.history;
            if (!history || typeof history.replaceState !== 'function') return;
            try {
                history.replaceState(history.state, '', pageURL);
            } catch (e) {
                report('quorvel: could not clear the signal from the page\'s URL', e);
            }
        }

        var requestNumber = 0;  // the script is loaded anew with every page, so each page counts from 1
        function controllerNumber() {
            var agent = global.navigator && global.navigator.userAgent;
            var match = typeof agent === 'string' ? /\((-?\d+)\)\s*$/.exec(agent) : null;
            return match ? match[1] : null;
        }

        function signalByRequest() {
            if (typeof global.XMLHttpRequest !== 'function') return false;
            try {
                var request = new global.XMLHttpRequest();
                request.open('GET', '/!vex_exec', false);
                request.setRequestHeader('rc', String(++requestNumber));
                var vc = controllerNumber();
                if (vc !== null) request.setRequestHeader('vc', vc);
                request.send(null);
                if (request.status === 200) return true;
                report('quorvel: /!vex_exec was answered ' + request.status + ', signalling by navigation');
            } catch (e) {
                report('quorvel: /!vex_exec failed, signalling by navigation', e);
            }
            return false;
        }

        function setJsToNativeBridgeMode(mode) {
            var known = Object.keys(jsToNativeModes).some(function (name) { return jsToNativeModes[name] === mode; });
            if (!known) throw new TypeError('quorvel: unknown bridge mode ' + mode);
            bridgeMode = mode;
        }

        exec.jsToNativeModes = jsToNativeModes;
        exec.setJsToNativeBridgeMode = setJsToNativeBridgeMode;
        exec.getJsToNativeBridgeMode = function () { return bridgeMode; };
        exec.nativeFetchMessages = nativeFetchMessages;
        exec.nativeCallback = nativeCallback;
        exec.nativeEvalAndFetch = nativeEvalAndFetch;
        exec.callbackSuccess = olderCallback('success');
        exec.callbackError = olderCallback('fail');
        module.exports = exec;
    });

    /* ---------------------------------------------------------------------------------------
     * The global object pages and native scripts use.
     */
    var exec = require('quorvel/exec');
    var events = require('quorvel/events');

    global.quorvel = {
        version: '3.8.0',
        define: define,
        require: require,
        exec: exec,
        fireDocumentEvent: events.fireDocumentEvent,
        fireWindowEvent: events.fireWindowEvent,
        callbackSuccess: exec.callbackSuccess,
        callbackError: exec.callbackError,
        plugins: {},  // the page-side plugin objects hang here (quorvel.plugins.Keyboard, …)
    };

    loadServiceModules(['api', 'device', 'console', 'file', 'file-transfer', 'sqlite', 'geolocation', 'in-app-browser', 'keyboard',
        'screen-orientation', 'camera', 'image-picker', 'capture']);

    // The page-side service APIs (quorvel.file, quorvel.sqlite, …) are files of their own in the
    // folder "quorvel" next to this script. While the document is being parsed they are written
    // in after this script, so they run before any later script of the page; loaded later, they
    // are appended and quorvel.ready() waits for them too. A copy of this script without the
    // folder (or a page that is no document, as in tests) still has the plain bridge.
    function loadServiceModules(names) {
        var document = global.document;
        var self = document.currentScript;
        var pending = [];
        if (self && typeof self.src === 'string' && self.src !== '') {
            var folder = self.src.replace(/[?#].*$/, '').replace(/[^/]*$/, '') + 'quorvel/';
            if (document.readyState === 'loading' && typeof document.write === 'function') {
                names.forEach(function (name) { document.write('<script src="' + folder + name + '.js"></script>'); });
            } else {
                names.forEach(function (name) {
                    var script = document.createElement('script');
                    script.async = false;  // run in the listed order
                    script.src = folder + name + '.js';
                    pending.push(new Promise(function (done) {
                        script.onload = done;
                        script.onerror = function () { require('quorvel/report')('quorvel: cannot load ' + script.src); done(); };
                    }));
                    (document.head || document.documentElement).appendChild(script);
                });
            }
        }
        var modulesLoaded = Promise.all(pending);
        var deviceReady = new Promise(function (resolve) { document.addEventListener('deviceready', function () { resolve(); }); });
        var ready = Promise.all([modulesLoaded, deviceReady]).then(function () {});
        // Resolves once the bridge is up and the service APIs are there.
        global.quorvel.ready = function () { return ready; };
    }

    // The keyboard's state, kept up to date by the native side just before the keyboard shows
    // ("native.keyboardshow") or hides ("native.keyboardhide"), and its actions. None answers.
    global.quorvel.plugins.Keyboard = {
        isVisible: false,
        close: function () { exec(null, null, 'Keyboard', 'close', []); },
        show: function () { exec(null, null, 'Keyboard', 'show', []); },
        disableScroll: function (disable) { exec(null, null, 'Keyboard', 'disableScroll', [!!disable]); },
        hideKeyboardAccessoryBar: function (hide) {
            exec(null, null, 'Keyboard', 'hideKeyboardAccessoryBar', [!!hide]);
        },
    };

    // The bridge is up once the document is: "deviceready" then, never during this script.
    if (global.document.readyState === 'loading') {
        global.document.addEventListener('DOMContentLoaded', events.fireDeviceReady);
    } else {
        global.setTimeout(events.fireDeviceReady, 0);
    }
})(typeof window !== 'undefined' ? window : this);
