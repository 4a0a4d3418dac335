/*
 * quorvel.capture — an audio clip from the recorder screen, a photo or a video from the camera.
 *
 *   quorvel.capture.captureAudio({duration})  → Promise<MediaFile[]>  (duration 0 or left out:
 *                                               the user stops the recording)
 *   quorvel.capture.captureImage()            → Promise<MediaFile[]>
 *   quorvel.capture.captureVideo({duration})  → Promise<MediaFile[]>  (duration: the longest clip)
 *   quorvel.capture.getFormatData(path or MediaFile, type)
 *                                             → Promise<{codecs, bitrate, height, width, duration}>
 *   quorvel.capture.getSupportedModes()       → Promise<{image, video, audio}>
 *   quorvel.capture.supportedImageModes, supportedVideoModes, supportedAudioModes
 *
 * Each capture gives one file: a list of one MediaFile {name, fullPath, localURL, type, size,
 * lastModifiedDate} whose getFormatData() asks for its format data. Failures reject with a
 * CaptureError whose code is one of CaptureError's constants (CAPTURE_INTERNAL_ERR 0,
 * CAPTURE_APPLICATION_BUSY 1, CAPTURE_INVALID_ARGUMENT 2, CAPTURE_NO_MEDIA_FILES 3,
 * CAPTURE_NOT_SUPPORTED 20). A capture takes as long as the user takes: no answer deadline.
 *
 * The capture modes have no answer of their own: the native side calls
 * navigator.device.capture.setSupportedModes(modes), which this module installs (a hook the
 * page set before it keeps being called too). So getSupportedModes() is the one call here that
 * fails with a ServiceUnavailableError when no modes came within quorvel.answerTimeout.
 */
quorvel.define('quorvel/capture', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'Capture';

    var CODE_NAMES = {
        0: 'CAPTURE_INTERNAL_ERR', 1: 'CAPTURE_APPLICATION_BUSY', 2: 'CAPTURE_INVALID_ARGUMENT',
        3: 'CAPTURE_NO_MEDIA_FILES', 20: 'CAPTURE_NOT_SUPPORTED',
    };

    class CaptureError extends api.QuorvelError {
        constructor(action, record) {
            var code = record && typeof record === 'object' ? record.code : typeof record === 'number' ? record : undefined;
            super('Capture.' + action + ' failed: ' + (CODE_NAMES[code] || api.describe(record)), SERVICE, action, code);
            this.name = 'CaptureError';
            this.codeName = CODE_NAMES[code];
        }
    }
    Object.keys(CODE_NAMES).forEach(function (code) { CaptureError[CODE_NAMES[code]] = Number(code); });

    class MediaFile {
        constructor(record) {
            record = record || {};
            this.name = String(record.name == null ? '' : record.name);
            this.fullPath = String(record.fullPath == null ? '' : record.fullPath);
            // Absent when no file system covers the file; the type is null when nothing knows it.
            this.localURL = typeof record.localURL === 'string' ? record.localURL : undefined;
            this.type = typeof record.type === 'string' ? record.type : null;
            this.size = Number(record.size) || 0;
            this.lastModifiedDate = typeof record.lastModifiedDate === 'number' ? new Date(record.lastModifiedDate) : undefined;
        }
        getFormatData() {
            return exports.getFormatData(this.fullPath, this.type === null ? undefined : this.type);
        }
    }

    function captureCall(action, args) {
        return api.call(SERVICE, action, args, {
            checked: false,
            result: function (records) {
                return (Array.isArray(records) ? records : []).map(function (record) { return new MediaFile(record); });
            },
            error: function (record) { return new CaptureError(action, record); },
        });
    }

    // The options the native side reads: only "duration", in seconds.
    function durationOptions(options, where) {
        var duration = api.option(options, 'duration', null);
        if (duration === null) return {};
        if (typeof duration !== 'number' || !isFinite(duration) || duration < 0) {
            throw new TypeError(where + ': the option duration must be a number of seconds, 0 or more');
        }
        return { duration: duration };
    }

    exports.CaptureError = CaptureError;
    exports.MediaFile = MediaFile;

    exports.captureAudio = api.promised(function (options) {
        return captureCall('captureAudio', [durationOptions(options, 'Capture.captureAudio')]);
    });
    exports.captureImage = function () {
        return captureCall('captureImage', [{}]);
    };
    exports.captureVideo = api.promised(function (options) {
        return captureCall('captureVideo', [durationOptions(options, 'Capture.captureVideo')]);
    });

    exports.getFormatData = api.promised(function (file, type) {
        var path = file instanceof MediaFile ? file.fullPath : file;
        if (typeof path !== 'string' || path === '') throw new TypeError('Capture.getFormatData: expected a path or a MediaFile');
        if (type == null && file instanceof MediaFile && file.type !== null) type = file.type;
        if (type != null && typeof type !== 'string') throw new TypeError('Capture.getFormatData: the type must be a MIME type text');
        return api.call(SERVICE, 'getFormatData', [path, type == null ? null : type], {
            error: function (record) { return new CaptureError('getFormatData', record); },
        });
    });

    // Modes: what the device last said it can capture, and the calls waiting for it.
    exports.supportedImageModes = [];
    exports.supportedVideoModes = [];
    exports.supportedAudioModes = [];
    var waiting = [];

    function receiveModes(modes) {
        modes = modes && typeof modes === 'object' ? modes : {};
        var answer = { image: modes.image || null, video: modes.video || null, audio: modes.audio || null };
        exports.supportedImageModes = answer.image || [];
        exports.supportedVideoModes = answer.video || [];
        exports.supportedAudioModes = answer.audio || [];
        if (deviceCapture) {
            deviceCapture.supportedImageModes = exports.supportedImageModes;
            deviceCapture.supportedVideoModes = exports.supportedVideoModes;
            deviceCapture.supportedAudioModes = exports.supportedAudioModes;
        }
        var answered = waiting;
        waiting = [];
        answered.forEach(function (waiter) { waiter.resolve(answer); });
    }

    var deviceCapture = null;
    var pageNavigator = typeof navigator !== 'undefined' ? navigator : null;
    if (pageNavigator) {
        pageNavigator.device = pageNavigator.device || {};
        deviceCapture = pageNavigator.device.capture = pageNavigator.device.capture || {};
        var pageHook = typeof deviceCapture.setSupportedModes === 'function' ? deviceCapture.setSupportedModes : null;
        deviceCapture.setSupportedModes = function (modes) {
            receiveModes(modes);
            if (pageHook) pageHook.call(deviceCapture, modes);
        };
    }

    exports.getSupportedModes = function () {
        return new Promise(function (resolve, reject) {
            var timeout = api.settings.answerTimeout;
            var waiter = { resolve: function (modes) { if (waiter.timer !== null) clearTimeout(waiter.timer); resolve(modes); }, timer: null };
            waiting.push(waiter);
            if (timeout > 0) {
                waiter.timer = setTimeout(function () {
                    var at = waiting.indexOf(waiter);
                    if (at < 0) return;
                    waiting.splice(at, 1);
                    reject(new api.ServiceUnavailableError(SERVICE, 'getMediaModes', timeout));
                }, timeout);
            }
            api.send(SERVICE, 'getMediaModes', []);
        });
    };

    quorvel.capture = exports;
    quorvel.CaptureError = CaptureError;
});
quorvel.require('quorvel/capture');
