/*
 * quorvel.keyboard — the on-screen keyboard.
 *
 *   quorvel.keyboard.isVisible                    whether the keyboard is shown
 *   quorvel.keyboard.disableScroll(true | false)  freezes the page's scrolling (or frees it)
 *   quorvel.keyboard.hideKeyboardAccessoryBar(true | false)
 *   quorvel.keyboard.close()                      dismisses the keyboard
 *   quorvel.keyboard.show()                       not offered by the platform: only logged
 *   quorvel.keyboard.addEventListener('show' | 'hide', listener), removeEventListener(…)
 *
 * The listeners hear the window events "native.keyboardshow" (with keyboardHeight, in points)
 * and "native.keyboardhide", which pages may also listen for directly. No action answers.
 */
quorvel.define('quorvel/keyboard', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'Keyboard';
    var WINDOW_EVENTS = { show: 'native.keyboardshow', hide: 'native.keyboardhide' };
    var wrapped = { show: [], hide: [] };  // [listener, the window listener made for it]

    // The state lives on quorvel.plugins.Keyboard, where the native side keeps it up to date.
    function state() { return quorvel.plugins.Keyboard || {}; }

    Object.defineProperty(exports, 'isVisible', {
        get: function () { return state().isVisible === true; },
        enumerable: true,
    });

    function flag(value, where) {
        if (typeof value !== 'boolean') throw new TypeError('Keyboard.' + where + ': expected true or false');
        return value;
    }

    exports.disableScroll = function (disable) { api.send(SERVICE, 'disableScroll', [flag(disable, 'disableScroll')]); };
    exports.hideKeyboardAccessoryBar = function (hide) {
        api.send(SERVICE, 'hideKeyboardAccessoryBar', [flag(hide, 'hideKeyboardAccessoryBar')]);
    };
    exports.close = function () { api.send(SERVICE, 'close', []); };
    exports.show = function () { api.send(SERVICE, 'show', []); };

    exports.addEventListener = function (type, listener) {
        if (!(type in WINDOW_EVENTS)) throw new TypeError('Keyboard.addEventListener: unknown event ' + type + ' (show, hide)');
        if (typeof listener !== 'function') throw new TypeError('Keyboard.addEventListener: the listener must be a function');
        if (wrapped[type].some(function (pair) { return pair[0] === listener; })) return;
        var onWindowEvent = function (event) {
            listener(type === 'show' ? { keyboardHeight: Number(event.keyboardHeight) || 0 } : {});
        };
        wrapped[type].push([listener, onWindowEvent]);
        window.addEventListener(WINDOW_EVENTS[type], onWindowEvent);
    };

    exports.removeEventListener = function (type, listener) {
        var list = wrapped[type];
        if (!list) return;
        for (var i = 0; i < list.length; i++) {
            if (list[i][0] !== listener) continue;
            window.removeEventListener(WINDOW_EVENTS[type], list[i][1]);
            list.splice(i, 1);
            return;
        }
    };

    quorvel.keyboard = exports;
});
quorvel.require('quorvel/keyboard');
