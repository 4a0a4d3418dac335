/*
 * quorvel.console — lines of the page in the native log.
 *
 *   quorvel.console.write(level, message)  one line; the level "LOG" writes the message alone,
 *                                          any other level as "<level>: <message>"
 *   quorvel.console.mirror()               from now on every console.log/info/warn/error/debug
 *                                          call of the page also goes to the native log
 *
 * The native side never answers these calls, so nothing here can tell whether the service is
 * mapped: a page without it simply has no lines in the native log.
 */
quorvel.define('quorvel/console', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');

    function text(value) {
        if (typeof value === 'string') return value;
        if (value instanceof Error) return String(value);
        try {
            var json = JSON.stringify(value);
            return json === undefined ? String(value) : json;
        } catch (e) {
            return String(value);
        }
    }

    exports.write = function (level, message) {
        api.send('Console', 'logLevel', [String(level == null ? 'LOG' : level), text(message)]);
    };

    var LEVELS = { log: 'LOG', info: 'INFO', warn: 'WARN', error: 'ERROR', debug: 'DEBUG' };
    var mirrored = false;
    exports.mirror = function () {
        if (mirrored) return;
        mirrored = true;
        var console = (typeof window !== 'undefined' ? window : globalThis).console;
        var sending = false;  // a failure inside the bridge reports on the console: no loop
        Object.keys(LEVELS).forEach(function (method) {
            var original = typeof console[method] === 'function' ? console[method].bind(console) : function () {};
            console[method] = function () {
                original.apply(null, arguments);
                if (sending) return;
                sending = true;
                try {
                    exports.write(LEVELS[method], Array.prototype.map.call(arguments, text).join(' '));
                } finally {
                    sending = false;
                }
            };
        });
    };

    quorvel.console = exports;
});
quorvel.require('quorvel/console');
