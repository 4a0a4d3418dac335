/*
 * quorvel.camera — a photo from the camera or a photo or video from the photo library.
 *
 *   quorvel.camera.getPicture({quality, destinationType, sourceType, targetWidth, targetHeight,
 *                              encodingType, mediaType, allowEdit, correctOrientation,
 *                              saveToPhotoAlbum, popoverOptions, cameraDirection})
 *       → Promise<string | null>: the Base64 text (DATA_URL), the file:// URL of the photo
 *         written to the temporary folder (FILE_URI) or the photo's library URL (NATIVE_URI;
 *         null for a photo just taken, which has none). A picked video gives its file URL
 *         whatever the destination.
 *   quorvel.camera.cleanup()                  → Promise<void>: removes the photo files written
 *   quorvel.camera.repositionPopover(popoverOptions)   moves the library picker's popover
 *
 * Failures reject with a CameraError whose code is the camera's own text, one of the constants
 * CameraError.NO_CAMERA, NO_CAMERA_ACCESS, NO_IMAGE_SELECTED (also a cancel), NO_ASSETS_ACCESS,
 * CLEANUP_FAILED and IN_PROGRESS (one picture at a time), or a write error's description. Choosing a photo takes as long as the
 * user takes, so getPicture has no answer deadline; cleanup, which answers at once, has.
 */
quorvel.define('quorvel/camera', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'Camera';

    var DestinationType = { DATA_URL: 0, FILE_URI: 1, NATIVE_URI: 2 };
    var PictureSourceType = { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 };
    var EncodingType = { JPEG: 0, PNG: 1 };
    var MediaType = { PICTURE: 0, VIDEO: 1, ALLMEDIA: 2 };
    var Direction = { BACK: 0, FRONT: 1 };
    var PopoverArrowDirection = { ARROW_UP: 1, ARROW_DOWN: 2, ARROW_LEFT: 4, ARROW_RIGHT: 8, ARROW_ANY: 15 };

    // The camera's failures are texts; each known one has a name.
    var CODE_TEXTS = {
        NO_CAMERA: 'No camera available',
        NO_CAMERA_ACCESS: 'has no access to camera',
        NO_IMAGE_SELECTED: 'no image selected',
        NO_ASSETS_ACCESS: 'has no access to assets',
        CLEANUP_FAILED: 'One or more files failed to be deleted.',
        IN_PROGRESS: 'A picture is already being taken; wait for its answer before asking for another.',
    };
    var NAME_OF_TEXT = {};
    Object.keys(CODE_TEXTS).forEach(function (name) { NAME_OF_TEXT[CODE_TEXTS[name]] = name; });

    class CameraError extends api.QuorvelError {
        constructor(action, message) {
            var text = typeof message === 'string' ? message : api.describe(message);
            super('Camera.' + action + ' failed: ' + text, SERVICE, action, text);
            this.name = 'CameraError';
            this.codeName = NAME_OF_TEXT[text];
        }
    }
    Object.keys(CODE_TEXTS).forEach(function (name) { CameraError[name] = CODE_TEXTS[name]; });

    function choice(options, key, values, defaultValue) {
        var value = api.option(options, key, defaultValue);
        var known = Object.keys(values).some(function (name) { return values[name] === value; });
        if (!known) {
            throw new TypeError('Camera.getPicture: the option ' + key + ' must be one of ' +
                Object.keys(values).map(function (name) { return values[name] + ' (' + name + ')'; }).join(', '));
        }
        return value;
    }

    function flag(options, key, where) {
        var value = api.option(options, key, false);
        if (typeof value !== 'boolean') throw new TypeError(where + ': the option ' + key + ' must be true or false');
        return value;
    }

    function finiteNumber(value, key, where) {
        if (typeof value !== 'number' || !isFinite(value)) throw new TypeError(where + ': the option ' + key + ' must be a number');
        return value;
    }

    // The popover's anchor as the native side reads it: only the keys given (the others take
    // the native defaults: 0, 32, 320 × 480, any arrow direction), or null for none at all.
    function popoverArgument(popover, where) {
        if (popover == null) return null;
        if (typeof popover !== 'object') throw new TypeError(where + ': popoverOptions must be an object');
        var anchor = {};
        ['x', 'y', 'width', 'height', 'arrowDir'].forEach(function (key) {
            if (popover[key] != null) anchor[key] = Math.trunc(finiteNumber(popover[key], 'popoverOptions.' + key, where));
        });
        return anchor;
    }

    function getPictureArguments(options) {
        var where = 'Camera.getPicture';
        var quality = finiteNumber(api.option(options, 'quality', 50), 'quality', where);
        if (quality < 0 || quality > 100) throw new TypeError(where + ': the option quality must be within 0 and 100');
        var width = api.option(options, 'targetWidth', null);
        var height = api.option(options, 'targetHeight', null);
        return [
            quality,
            choice(options, 'destinationType', DestinationType, DestinationType.FILE_URI),
            choice(options, 'sourceType', PictureSourceType, PictureSourceType.CAMERA),
            width === null ? null : finiteNumber(width, 'targetWidth', where),
            height === null ? null : finiteNumber(height, 'targetHeight', where),
            choice(options, 'encodingType', EncodingType, EncodingType.JPEG),
            choice(options, 'mediaType', MediaType, MediaType.PICTURE),
            flag(options, 'allowEdit', where),
            flag(options, 'correctOrientation', where),
            flag(options, 'saveToPhotoAlbum', where),
            popoverArgument(api.option(options, 'popoverOptions', null), where),
            choice(options, 'cameraDirection', Direction, Direction.BACK),
        ];
    }

    exports.DestinationType = DestinationType;
    exports.PictureSourceType = PictureSourceType;
    exports.EncodingType = EncodingType;
    exports.MediaType = MediaType;
    exports.Direction = Direction;
    exports.PopoverArrowDirection = PopoverArrowDirection;
    exports.CameraError = CameraError;

    exports.getPicture = api.promised(function (options) {
        return api.call(SERVICE, 'takePicture', getPictureArguments(options), {
            checked: false,
            result: function (answer) { return answer == null ? null : answer; },
            error: function (message) { return new CameraError('takePicture', message); },
        });
    });

    exports.cleanup = function () {
        return api.call(SERVICE, 'cleanup', [], {
            result: function () { return undefined; },
            error: function (message) { return new CameraError('cleanup', message); },
        });
    };

    exports.repositionPopover = function (popoverOptions) {
        api.send(SERVICE, 'repositionPopover', [popoverArgument(popoverOptions, 'Camera.repositionPopover')]);
    };

    quorvel.camera = exports;
    quorvel.CameraError = CameraError;
});
quorvel.require('quorvel/camera');
