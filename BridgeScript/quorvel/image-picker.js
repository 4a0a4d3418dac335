/*
 * quorvel.imagePicker — several photos chosen from the photo library at once.
 *
 *   quorvel.imagePicker.getPictures({maximumImagesCount, width, height, quality, selectedImages})
 *       → Promise<[{libraryURL, fileURL}, …]>: for each chosen photo its library URL and the
 *         file:// URL of the JPEG written for it in the temporary folder; [] when the user
 *         cancelled.
 *
 * An option left out is sent as the picker's own "missing" value, 0 for the numbers and no
 * pre-selection: a limit of 0 lets the user tick nothing and quality 0 is the lowest JPEG
 * quality, so pages name both. A limit of 1 returns the first photo tapped. `width` and
 * `height` bound the written photo (0: no bound in that direction).
 *
 * `selectedImages` ticks photos when their album opens: the picker's own text (entries
 * separated by ";") or a list of library URLs or earlier answers' pairs.
 *
 * Failures reject with an ImagePickerError whose code is the picker's text: the system's
 * description of a photo that cannot be written, or ImagePickerError.IN_PROGRESS for a call while
 * the picker is open (one selection at a time). Choosing takes as long as the user takes: no
 * answer deadline.
 */
quorvel.define('quorvel/image-picker', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'ImagePicker';
    var WHERE = 'ImagePicker.getPictures';

    var IN_PROGRESS = 'A photo selection is already in progress.';

    class ImagePickerError extends api.QuorvelError {
        constructor(action, message) {
            // A photo whose encoding failed is reported without a description.
            var text = message == null ? 'a photo could not be written' : api.describe(message);
            super('ImagePicker.' + action + ' failed: ' + text, SERVICE, action, message == null ? undefined : text);
            this.name = 'ImagePickerError';
            this.codeName = text === IN_PROGRESS ? 'IN_PROGRESS' : undefined;
        }
    }
    ImagePickerError.IN_PROGRESS = IN_PROGRESS;

    function integer(options, key) {
        var value = api.option(options, key, 0);
        if (typeof value !== 'number' || !Number.isInteger(value)) {
            throw new TypeError(WHERE + ': the option ' + key + ' must be a whole number');
        }
        return value;
    }

    // The picker names a photo by the part of its library URL after the first "//".
    function selectionEntry(item) {
        var url = item && typeof item === 'object' ? item.libraryURL : item;
        if (typeof url !== 'string' || url === '' || url.indexOf(';') >= 0) {
            throw new TypeError(WHERE + ': selectedImages must list library URLs (or answers of getPictures)');
        }
        var at = url.indexOf('//');
        return at >= 0 ? url.slice(at + 2) : url;
    }

    function selection(options) {
        var value = api.option(options, 'selectedImages', '');
        if (typeof value === 'string') return value;
        if (Array.isArray(value)) return value.map(selectionEntry).join(';');
        throw new TypeError(WHERE + ': selectedImages must be a text or a list of library URLs');
    }

    function pairs(answer) {
        var list = Array.isArray(answer) ? answer : [];
        var chosen = [];
        for (var i = 0; i + 1 < list.length; i += 2) chosen.push({ libraryURL: list[i], fileURL: list[i + 1] });
        return chosen;
    }

    exports.ImagePickerError = ImagePickerError;

    exports.getPictures = api.promised(function (options) {
        var quality = integer(options, 'quality');
        if (quality < 0 || quality > 100) throw new TypeError(WHERE + ': the option quality must be within 0 and 100');
        var width = integer(options, 'width');
        var height = integer(options, 'height');
        if (width < 0 || height < 0) throw new TypeError(WHERE + ': width and height must not be negative');
        var request = {
            maximumImagesCount: integer(options, 'maximumImagesCount'),
            width: width,
            height: height,
            quality: quality,
            selectedImages: selection(options),
        };
        return api.call(SERVICE, 'getPictures', [request], {
            checked: false,
            result: pairs,
            error: function (message) { return new ImagePickerError('getPictures', message); },
        });
    });

    quorvel.imagePicker = exports;
    quorvel.ImagePickerError = ImagePickerError;
});
quorvel.require('quorvel/image-picker');
