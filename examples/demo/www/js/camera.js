// The demo's camera section: a photo from the camera, a pick from the library with each
// destination (the library's picker sits in a popover pointing at the button that asked), the
// answer shown as a line and a picture, and the clean-up of the photo files, through
// quorvel.camera.
(function () {
    'use strict';

    var camera = quorvel.camera;

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('camera-lines').appendChild(item);
        console.log(text);
    }

    // The popover's anchor: the rectangle in the page of the button that opened the picker.
    var anchorButton = null;
    function anchorOf(button) {
        var box = button.getBoundingClientRect();
        return { x: Math.round(box.left), y: Math.round(box.top),
            width: Math.round(box.width), height: Math.round(box.height),
            arrowDir: camera.PopoverArrowDirection.ARROW_ANY };
    }

    function show(destination, answer) {
        if (answer === null) { line('OK without a message (a new photo has no library URL)'); return; }
        if (destination === camera.DestinationType.DATA_URL) {
            line('Base64 text of ' + answer.length + ' characters');
            $('camera-image').src = 'data:image/jpeg;base64,' + answer;
        } else if (destination === camera.DestinationType.FILE_URI) {
            line('File: ' + answer);
            // The page shows the file by its qrlfile URL (the temporary file system).
            quorvel.file.resolve(answer).then(function (entry) { $('camera-image').src = entry.toURL(); },
                function (error) { line('Cannot show ' + answer + ': ' + error.message); });
        } else {
            line('Library URL: ' + answer);
            $('photos-url').value = answer;
        }
    }

    function failed(error) {
        line('Camera: ' + (error.codeName ? error.codeName + ' (' + error.code + ')' : error.message));
    }

    function take(destination, source, button) {
        anchorButton = source === camera.PictureSourceType.CAMERA ? null : button;
        camera.getPicture({
            quality: 50, destinationType: destination, sourceType: source,
            targetWidth: 1024, targetHeight: 1024, correctOrientation: true,
            popoverOptions: anchorButton ? anchorOf(anchorButton) : null,
        }).then(function (answer) { show(destination, answer); }, failed);
    }

    $('camera-take').addEventListener('click', function () {
        take(camera.DestinationType.FILE_URI, camera.PictureSourceType.CAMERA, this);
    });
    [camera.DestinationType.DATA_URL, camera.DestinationType.FILE_URI, camera.DestinationType.NATIVE_URI].forEach(function (destination) {
        $('camera-pick-' + destination).addEventListener('click', function () {
            take(destination, camera.PictureSourceType.PHOTOLIBRARY, this);
        });
    });
    window.addEventListener('resize', function () {
        if (anchorButton) camera.repositionPopover(anchorOf(anchorButton));
    });
    $('camera-cleanup').addEventListener('click', function () {
        camera.cleanup().then(function () { line('Clean-up done'); }, failed);
    });
}());
