/*
 * quorvel.inAppBrowser — pages opened in the application's web view, in a browser screen over
 * the application, or handed to the system.
 *
 *   var browser = quorvel.inAppBrowser.open(url, target, options);
 *   browser.addEventListener('loadstart' | 'loadstop' | 'loaderror' | 'exit', listener);
 *   browser.removeEventListener(type, listener);
 *   browser.show();  browser.close();
 *   browser.executeScript({code} | {file})  → Promise<results array>
 *   browser.insertCSS({code} | {file})      → Promise<void>
 *   browser.opened                          → Promise<void>, once the native side took the URL
 *
 * `target` is "_self" (the application's web view when the URL is in its whitelist, else the
 * browser screen), "_blank" (or any other name: the browser screen) or "_system"; "_self" unless
 * given. `options` is the option text ("location=no,hidden=yes") or an object of the same keys,
 * whose booleans become "yes"/"no".
 *
 * Events come from the latest open(): opening again moves them to the new browser object. The
 * "exit" event is the last one; after it injections reject at once instead of waiting for an
 * answer that cannot come (the native side evaluates nothing when no screen is open).
 */
quorvel.define('quorvel/in-app-browser', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'InAppBrowser';
    var EVENTS = ['loadstart', 'loadstop', 'loaderror', 'exit'];

    class InAppBrowserError extends api.QuorvelError {
        constructor(action, message, code) {
            super(message, SERVICE, action, code);
            this.name = 'InAppBrowserError';
        }
    }

    // The option text of an options object: key=value pairs joined by ",".
    function optionText(options, where) {
        if (options == null) return '';
        if (typeof options === 'string') return options;
        if (typeof options !== 'object') throw new TypeError(where + ': the options must be a text or an object');
        return Object.keys(options).filter(function (key) { return options[key] != null; }).map(function (key) {
            var value = options[key];
            if (typeof value === 'boolean') value = value ? 'yes' : 'no';
            value = String(value);
            if (/[,=]/.test(key) || /[,=]/.test(value)) throw new TypeError(where + ': the option ' + key + ' cannot hold "," or "="');
            return key + '=' + value;
        }).join(',');
    }

    // A script or style to inject: {code: text} or {file: URL}.
    function injection(details, where) {
        var hasCode = details != null && typeof details.code === 'string';
        var hasFile = details != null && typeof details.file === 'string' && details.file !== '';
        if (hasCode === hasFile) throw new TypeError(where + ': give exactly one of code (a text) or file (a URL)');
        return hasCode ? { kind: 'Code', source: details.code } : { kind: 'File', source: details.file };
    }

    class InAppBrowser {
        constructor(url, target, options) {
            var listeners = {};
            EVENTS.forEach(function (type) { listeners[type] = []; });
            this._listeners = listeners;
            this._exited = false;
            var self = this;
            var openSettled = false;
            var settleOpen = {};
            this.opened = new Promise(function (resolve, reject) { settleOpen.resolve = resolve; settleOpen.reject = reject; });
            this.opened.catch(function () {});  // a failed open also reaches the caller's own catch, when it has one
            var timer = null;
            var timeout = api.settings.answerTimeout;
            function firstAnswer() {
                openSettled = true;
                if (timer !== null) clearTimeout(timer);
            }
            quorvel.exec(function (event) {
                if (!openSettled) {
                    firstAnswer();
                    settleOpen.resolve();
                }
                if (event && typeof event === 'object' && typeof event.type === 'string') self._dispatch(event);
            }, function (message) {
                if (message && typeof message === 'object' && message.type === 'loaderror') {
                    self._dispatch(message);
                    return;
                }
                if (!openSettled) {
                    firstAnswer();
                    settleOpen.reject(new InAppBrowserError('open', 'InAppBrowser.open failed: ' + api.describe(message)));
                }
            }, SERVICE, 'open', [url, target, options]);
            // "open" answers at once when the service is there; a service that is not mapped
            // answers nothing at all.
            if (timeout > 0) {
                timer = setTimeout(function () {
                    timer = null;
                    if (openSettled) return;
                    openSettled = true;
                    settleOpen.reject(new api.ServiceUnavailableError(SERVICE, 'open', timeout));
                }, timeout);
            }
        }

        _dispatch(event) {
            var type = event.type;
            if (!(type in this._listeners)) return;
            if (type === 'exit') this._exited = true;
            this._listeners[type].slice().forEach(function (listener) {
                try {
                    listener.call(null, event);
                } catch (e) {
                    require('quorvel/report')('Error in an in-app browser ' + type + ' listener', e);
                }
            });
        }

        addEventListener(type, listener) {
            if (!(type in this._listeners)) throw new TypeError('InAppBrowser.addEventListener: unknown event ' + type + ' (' + EVENTS.join(', ') + ')');
            if (typeof listener !== 'function') throw new TypeError('InAppBrowser.addEventListener: the listener must be a function');
            if (this._listeners[type].indexOf(listener) < 0) this._listeners[type].push(listener);
        }

        removeEventListener(type, listener) {
            var list = this._listeners[type];
            if (!list) return;
            var at = list.indexOf(listener);
            if (at >= 0) list.splice(at, 1);
        }

        show() { api.send(SERVICE, 'show', []); }
        close() { api.send(SERVICE, 'close', []); }

        // The values of the script ({code}: an array holding the value of its last statement;
        // {file}: an empty array once the script has loaded).
        executeScript(details) { return this._inject('Script', details, function (results) { return results; }); }
        insertCSS(details) { return this._inject('Style', details, function () {}); }

        _inject(what, details, result) {
            var action;
            try {
                var source = injection(details, what === 'Script' ? 'InAppBrowser.executeScript' : 'InAppBrowser.insertCSS');
                action = 'inject' + what + source.kind;
                if (this._exited) return Promise.reject(new InAppBrowserError(action, 'InAppBrowser.' + action + ': the browser is closed'));
                return api.call(SERVICE, action, [source.source], {
                    checked: false,
                    result: result,
                    error: function (message) {
                        // A script value that does not travel as JSON answers status 8.
                        return new InAppBrowserError(action, 'InAppBrowser.' + action + ' failed: ' + api.describe(message), message == null ? 8 : undefined);
                    },
                });
            } catch (e) {
                return Promise.reject(e);
            }
        }
    }

    exports.InAppBrowser = InAppBrowser;
    exports.InAppBrowserError = InAppBrowserError;

    exports.open = function (url, target, options) {
        if (typeof url !== 'string' || url === '') throw new TypeError('InAppBrowser.open: the URL must be a non-empty string');
        if (target != null && typeof target !== 'string') throw new TypeError('InAppBrowser.open: the target must be a string');
        return new InAppBrowser(url, target == null || target === '' ? '_self' : target, optionText(options, 'InAppBrowser.open'));
    };

    quorvel.inAppBrowser = exports;
    quorvel.InAppBrowserError = InAppBrowserError;
});
quorvel.require('quorvel/in-app-browser');
