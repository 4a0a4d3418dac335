// The demo's camera section: a photo from the camera, a pick from the library with each
// destination (the library's picker sits in a popover pointing at the button that asked), the
// answer shown as a line and a picture, and the clean-up of the photo files.
(function () {
    'use strict';

    var exec = quorvel.exec;

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('camera-lines').appendChild(item);
        console.log(text);
    }

    // The popover's anchor: the button's rectangle in the page.
    function anchorOf(button) {
        var box = button.getBoundingClientRect();
        return { x: Math.round(box.left), y: Math.round(box.top),
            width: Math.round(box.width), height: Math.round(box.height), arrowDir: 15 };
    }

    function show(destination, answer) {
        if (!answer) { line('OK without a message (a new photo has no library URL)'); return; }
        if (destination === 0) {
            line('Base64 text of ' + answer.length + ' characters');
            $('camera-image').src = 'data:image/jpeg;base64,' + answer;
        } else if (destination === 1) {
            line('File: ' + answer);
            $('camera-image').src = answer;
        } else {
            line('Library URL: ' + answer);
            $('photos-url').value = answer;
        }
    }

    function take(destination, source, button) {
        // quality, destination, source, width, height, encoding, media, editing, correction,
        // album, popover, camera direction
        var args = [50, destination, source, 1024, 1024, 0, 0, false, true, false,
            source === 1 ? null : anchorOf(button), 0];
        exec(function (answer) { show(destination, answer); },
            function (message) { line('Camera: ' + message); }, 'Camera', 'takePicture', args);
    }

    $('camera-take').addEventListener('click', function () { take(1, 1, this); });
    [0, 1, 2].forEach(function (destination) {
        $('camera-pick-' + destination).addEventListener('click', function () {
            take(destination, 0, this);
        });
    });
    window.addEventListener('resize', function () {
        exec(null, null, 'Camera', 'repositionPopover', [anchorOf($('camera-pick-1'))]);
    });
    $('camera-cleanup').addEventListener('click', function () {
        exec(function () { line('Clean-up done'); },
            function (message) { line('Clean-up: ' + message); }, 'Camera', 'cleanup', []);
    });
}());
