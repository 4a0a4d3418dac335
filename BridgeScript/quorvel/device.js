/*
 * quorvel.device — the device record.
 *
 *   quorvel.device.getInfo() → Promise<{manufacturer, model, platform, version, uuid, quorvel}>
 */
quorvel.define('quorvel/device', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');

    exports.getInfo = function () {
        return api.call('Device', 'getDeviceInfo', []);
    };

    quorvel.device = exports;
});
quorvel.require('quorvel/device');
