// The demo's capture section: a photo, a video and a 5-second audio clip, each answered with
// media-file records whose format data is asked for at once, and the capture modes, which the
// native side hands to navigator.device.capture.setSupportedModes.
(function () {
    'use strict';

    var exec = quorvel.exec;

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('capture-lines').appendChild(item);
        console.log(text);
    }

    // Where the native side delivers the modes (getMediaModes has no answer of its own).
    navigator.device = navigator.device || {};
    navigator.device.capture = navigator.device.capture || {};
    navigator.device.capture.setSupportedModes = function (modes) {
        line('Modes: ' + JSON.stringify(modes));
    };

    var codes = { 0: 'internal error', 1: 'busy', 2: 'invalid argument', 3: 'no media files',
        20: 'not supported' };

    function formatData(file) {
        exec(function (data) { line('  format of ' + file.name + ': ' + JSON.stringify(data)); },
            function (error) { line('  format of ' + file.name + ' failed: ' + JSON.stringify(error)); },
            'Capture', 'getFormatData', [file.fullPath, file.type]);
    }

    function capture(action, options, what) {
        exec(function (files) {
            files.forEach(function (file) {
                line(what + ': ' + file.name + ', ' + file.type + ', ' + file.size + ' bytes, ' +
                    (file.localURL || 'no file-system URL'));
                formatData(file);
            });
        }, function (error) {
            var code = error && error.code;
            line(what + ' failed: ' + (code in codes ? codes[code] + ' (' + code + ')' :
                JSON.stringify(error)));
        }, 'Capture', action, [options]);
    }

    $('capture-photo').addEventListener('click', function () {
        capture('captureImage', {}, 'Photo');
    });
    $('capture-video').addEventListener('click', function () {
        capture('captureVideo', { duration: 10 }, 'Video');
    });
    $('capture-audio').addEventListener('click', function () {
        capture('captureAudio', { duration: 5 }, 'Audio');
    });
    $('capture-modes').addEventListener('click', function () {
        exec(null, null, 'Capture', 'getMediaModes', []);
    });
}());
