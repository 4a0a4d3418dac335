/*
 * quorvel/api.js — what every service module is built from.
 *
 * A service module turns named options into the positional argument list its native action
 * reads, and the action's answers into promises, subscription objects and Error subclasses:
 *
 *   call(service, action, args, options)       one answer → a promise
 *   subscribe(service, action, args, handlers) many answers → the handlers, until stopped
 *   send(service, action, args)                no answer at all
 *
 * A service that config.xml does not map answers nothing: the native side only writes a console
 * line. So the first calls to a service that always answers at once carry a deadline
 * (`answerTimeout`, 10 seconds unless set): when it passes and the service has never answered on
 * this page, the promise is rejected with a ServiceUnavailableError naming the service. Once a
 * service has answered anything it is known to be mapped and its calls wait as long as they take.
 * Calls whose answer may rightly take long (a position, a transfer) or that never answer have no
 * deadline.
 */
quorvel.define('quorvel/api', function (require, exports) {
    'use strict';

    var exec = require('quorvel/exec');

    class QuorvelError extends Error {
        constructor(message, service, action, code) {
            super(message);
            this.name = 'QuorvelError';
            this.service = service;
            this.action = action;
            this.code = code;
        }
    }

    class ServiceUnavailableError extends QuorvelError {
        constructor(service, action, timeout) {
            super("The service '" + service + "' did not answer '" + action + "' within " + timeout +
                ' ms: it is not mapped in config.xml (<feature name="' + service + '">) or its plugin failed',
                service, action, 'SERVICE_UNAVAILABLE');
            this.name = 'ServiceUnavailableError';
        }
    }

    var settings = { answerTimeout: 10000 };
    var answeredServices = Object.create(null);  // service → true once it has answered

    function noteAnswer(service) {
        answeredServices[service] = true;
    }

    // A message as the text of an Error: a text as it is, anything else as JSON.
    function describe(message) {
        if (typeof message === 'string') return message;
        try {
            return JSON.stringify(message);
        } catch (e) {
            return String(message);
        }
    }

    // The generic error of an answer that a module has no error class for.
    function genericError(service, action, message) {
        var code = typeof message === 'number' ? message
            : message && typeof message === 'object' && 'code' in message ? message.code : undefined;
        return new QuorvelError(service + '.' + action + ' failed: ' + describe(message), service, action, code);
    }

    // One answer. `options.error(message)` makes the rejection's Error (genericError when absent);
    // `options.result(message, ...more)` maps the success message; `options.checked` (default
    // true) gives the call the mapping deadline.
    function call(service, action, args, options) {
        options = options || {};
        return new Promise(function (resolve, reject) {
            var settled = false;
            var timer = null;
            function settle() {
                settled = true;
                noteAnswer(service);
                if (timer !== null) global().clearTimeout(timer);
            }
            exec(function () {
                if (settled) return;
                settle();
                try {
                    resolve(options.result ? options.result.apply(null, arguments) : arguments[0]);
                } catch (e) {
                    reject(e);
                }
            }, function (message) {
                if (settled) return;
                settle();
                reject(options.error ? options.error(message) : genericError(service, action, message));
            }, service, action, args);
            var timeout = settings.answerTimeout;
            if (options.checked !== false && !answeredServices[service] && timeout > 0) {
                timer = global().setTimeout(function () {
                    timer = null;
                    if (settled || answeredServices[service]) return;
                    settled = true;
                    reject(new ServiceUnavailableError(service, action, timeout));
                }, timeout);
            }
        });
    }

    // Many answers: handlers.message for each success, handlers.error for each failure. The
    // native side decides how long its callback lives; stop() only makes the page side deaf.
    function subscribe(service, action, args, handlers) {
        var active = true;
        exec(function (message) {
            noteAnswer(service);
            if (active && handlers.message) handlers.message(message);
        }, function (message) {
            noteAnswer(service);
            if (active && handlers.error) handlers.error(message);
        }, service, action, args);
        return function stop() { active = false; };
    }

    function send(service, action, args) {
        exec(null, null, service, action, args);
    }

    function global() {
        return typeof window !== 'undefined' ? window : globalThis;
    }

    // The value of an option: the given one, or the default when it is absent (undefined or null).
    function option(options, key, defaultValue) {
        var value = options == null ? undefined : options[key];
        return value == null ? defaultValue : value;
    }

    // A required text option; a TypeError names the call and the option.
    function requiredText(options, key, where) {
        var value = options == null ? undefined : options[key];
        if (typeof value !== 'string' || value === '') throw new TypeError(where + ': the option ' + key + ' must be a non-empty string');
        return value;
    }

    // A promise-returning function whose argument errors (thrown TypeErrors) become rejections,
    // so a caller meets every failure in one place.
    function promised(fn) {
        return function () {
            try {
                return fn.apply(this, arguments);
            } catch (e) {
                return Promise.reject(e);
            }
        };
    }

    // An id no other call of this page uses (transfers, watches).
    var idCounter = 0;
    function uniqueId(prefix) {
        return prefix + '-' + Date.now().toString(36) + '-' + (++idCounter);
    }

    exports.QuorvelError = QuorvelError;
    exports.ServiceUnavailableError = ServiceUnavailableError;
    exports.settings = settings;
    exports.call = call;
    exports.subscribe = subscribe;
    exports.send = send;
    exports.option = option;
    exports.requiredText = requiredText;
    exports.uniqueId = uniqueId;
    exports.promised = promised;
    exports.describe = describe;

    quorvel.QuorvelError = QuorvelError;
    quorvel.ServiceUnavailableError = ServiceUnavailableError;
    Object.defineProperty(quorvel, 'answerTimeout', {
        get: function () { return settings.answerTimeout; },
        set: function (value) { settings.answerTimeout = Number(value) || 0; },
        enumerable: true,
    });
});
quorvel.require('quorvel/api');
