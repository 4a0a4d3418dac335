/*
 * quorvel.geolocation — positions.
 *
 *   quorvel.geolocation.getCurrentPosition({enableHighAccuracy, timeout}) → Promise<Position>
 *   var watch = quorvel.geolocation.watchPosition(onPosition, onError, {enableHighAccuracy});
 *   watch.clearWatch();   (or quorvel.geolocation.clearWatch(watch.id))
 *   quorvel.geolocation.stop();   stops the location updates of every request
 *
 * A Position is {coords: {latitude, longitude, altitude, accuracy, altitudeAccuracy, heading,
 * speed}, timestamp} (milliseconds since 1970). Failures are PositionErrors with the code
 * PERMISSION_DENIED (1), POSITION_UNAVAILABLE (2) or TIMEOUT (3, only from the page's own
 * `timeout`). A watch's error leaves the watch running: positions that come later still arrive.
 * Waiting for a position (and for the user's permission) may take as long as it takes, so these
 * calls have no answer deadline; give a `timeout` to bound a one-shot request.
 */
quorvel.define('quorvel/geolocation', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'Geolocation';

    var CODE_NAMES = { 1: 'PERMISSION_DENIED', 2: 'POSITION_UNAVAILABLE', 3: 'TIMEOUT' };

    class PositionError extends api.QuorvelError {
        constructor(action, record) {
            var code = record && typeof record === 'object' ? record.code : record;
            var message = record && typeof record === 'object' && typeof record.message === 'string' ? record.message : '';
            super(message || 'Geolocation.' + action + ' failed: ' + (CODE_NAMES[code] || api.describe(record)), SERVICE, action, code);
            this.name = 'PositionError';
            this.codeName = CODE_NAMES[code];
        }
    }
    Object.keys(CODE_NAMES).forEach(function (code) { PositionError[CODE_NAMES[code]] = Number(code); });

    function toPosition(record) {
        record = record || {};
        return {
            coords: {
                latitude: record.latitude,
                longitude: record.longitude,
                altitude: record.altitude,
                accuracy: record.accuracy,
                altitudeAccuracy: record.altitudeAccuracy,
                heading: record.heading,
                speed: record.velocity,
            },
            timestamp: record.timestamp,
        };
    }

    exports.PositionError = PositionError;

    exports.getCurrentPosition = function (options) {
        var high = api.option(options, 'enableHighAccuracy', false) === true;
        var timeout = Number(api.option(options, 'timeout', 0)) || 0;
        var answer = api.call(SERVICE, 'getLocation', [high], {
            checked: false,
            result: toPosition,
            error: function (record) { return new PositionError('getLocation', record); },
        });
        if (timeout <= 0) return answer;
        return new Promise(function (resolve, reject) {
            var timer = setTimeout(function () {
                reject(new PositionError('getLocation', { code: 3, message: 'No position within ' + timeout + ' ms' }));
            }, timeout);
            answer.then(function (position) { clearTimeout(timer); resolve(position); },
                function (error) { clearTimeout(timer); reject(error); });
        });
    };

    var watches = Object.create(null);  // watch id → stop function

    exports.watchPosition = function (onPosition, onError, options) {
        if (typeof onPosition !== 'function') throw new TypeError('Geolocation.watchPosition: onPosition must be a function');
        var id = api.uniqueId('watch');
        watches[id] = api.subscribe(SERVICE, 'addWatch', [id, api.option(options, 'enableHighAccuracy', false) === true], {
            message: function (record) { onPosition(toPosition(record)); },
            error: function (record) { if (typeof onError === 'function') onError(new PositionError('addWatch', record)); },
        });
        return { id: id, clearWatch: function () { exports.clearWatch(id); } };
    };

    exports.clearWatch = function (watch) {
        var id = watch && typeof watch === 'object' ? watch.id : watch;
        if (typeof id !== 'string') return;
        if (watches[id]) {
            watches[id]();
            delete watches[id];
        }
        api.send(SERVICE, 'clearWatch', [id]);
    };

    exports.stop = function () { api.send(SERVICE, 'stopLocation', []); };

    quorvel.geolocation = exports;
    quorvel.PositionError = PositionError;
});
quorvel.require('quorvel/geolocation');
