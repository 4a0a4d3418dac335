/*
 * quorvel.screenOrientation — an orientation lock the page holds.
 *
 *   quorvel.screenOrientation.lock(orientation) → Promise<{device}>
 *   quorvel.screenOrientation.unlock()          → Promise<{device}>
 *   quorvel.screenOrientation.locked            the orientation locked, or null
 *
 * orientation: "portrait", "portrait-primary", "portrait-secondary", "landscape",
 * "landscape-primary" or "landscape-secondary". The native side turns the window when it has
 * to and then asks the page's rotation hook, window.shouldRotateToOrientation(degrees), which
 * orientations stay allowed; this module installs that hook (a page that sets its own hook
 * decides itself). Unlocked, the application's own orientations apply. The answer's `device` is the device's own orientation at the time
 * ("portrait-primary", "landscape-primary", …; "portait" when it lies flat or is unknown).
 */
quorvel.define('quorvel/screen-orientation', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'ScreenOrientation';

    // The hook's degrees: 0 upright, 180 upside down, -90 and 90 the two landscape sides.
    var ALLOWED = {
        'portrait': [0, 180],
        'portrait-primary': [0],
        'portrait-secondary': [180],
        'landscape': [-90, 90],
        'landscape-primary': [-90],
        'landscape-secondary': [90],
    };
    var locked = null;

    // Without a lock the hook answers nothing (undefined), so the orientations the application
    // itself allows (Info.plist) decide, as if the page had no hook.
    function rotationHook(degrees) {
        if (locked === null) return undefined;
        return ALLOWED[locked].indexOf(Number(degrees)) >= 0;
    }
    if (typeof window !== 'undefined' && typeof window.shouldRotateToOrientation !== 'function') {
        window.shouldRotateToOrientation = rotationHook;
    }

    function request(value) {
        return api.call(SERVICE, 'screenOrientation', [null, value], {
            result: function (answer) { return { device: answer && answer.device }; },
        });
    }

    exports.lock = api.promised(function (orientation) {
        if (!Object.prototype.hasOwnProperty.call(ALLOWED, orientation)) {
            throw new TypeError('ScreenOrientation.lock: unknown orientation ' + orientation + ' (' + Object.keys(ALLOWED).join(', ') + ')');
        }
        locked = orientation;
        return request(orientation);
    });

    exports.unlock = function () {
        locked = null;
        return request('unlocked');
    };

    Object.defineProperty(exports, 'locked', { get: function () { return locked; }, enumerable: true });
    exports.shouldRotateToOrientation = rotationHook;

    quorvel.screenOrientation = exports;
});
quorvel.require('quorvel/screen-orientation');
