// The demo's capture section: a photo, a video and a 5-second audio clip through
// quorvel.capture, each answered with media files whose format data is asked for at once, and
// the capture modes.
(function () {
    'use strict';

    var capture = quorvel.capture;

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('capture-lines').appendChild(item);
        console.log(text);
    }

    function failed(what) {
        return function (error) {
            line(what + ' failed: ' + (error.codeName ? error.codeName + ' (' + error.code + ')' : error.message));
        };
    }

    function listed(what) {
        return function (files) {
            files.forEach(function (file) {
                line(what + ': ' + file.name + ', ' + file.type + ', ' + file.size + ' bytes, ' +
                    (file.localURL || 'no file-system URL'));
                file.getFormatData().then(function (data) {
                    line('  format of ' + file.name + ': ' + JSON.stringify(data));
                }, failed('  format of ' + file.name));
            });
        };
    }

    $('capture-photo').addEventListener('click', function () {
        capture.captureImage().then(listed('Photo'), failed('Photo'));
    });
    $('capture-video').addEventListener('click', function () {
        capture.captureVideo({ duration: 10 }).then(listed('Video'), failed('Video'));
    });
    $('capture-audio').addEventListener('click', function () {
        capture.captureAudio({ duration: 5 }).then(listed('Audio'), failed('Audio'));
    });
    $('capture-modes').addEventListener('click', function () {
        capture.getSupportedModes().then(function (modes) { line('Modes: ' + JSON.stringify(modes)); },
            failed('Modes'));
    });
}());
