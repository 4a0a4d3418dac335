// The demo's several-photo section: asks quorvel.imagePicker for photos with a limit and a box,
// with the last answer ticked again, lists the answer's pairs and shows each written file by its
// qrlfile URL (the temporary file system).
(function () {
    'use strict';

    var last = [];

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('picker-lines').appendChild(item);
        console.log(text);
    }

    function showFile(photo) {
        quorvel.file.resolve(photo.fileURL).then(function (entry) {
            var image = document.createElement('img');
            image.height = 96;
            image.alt = photo.libraryURL;
            image.src = entry.toURL();
            $('picker-images').appendChild(image);
        }, function (error) { line('Cannot show ' + photo.fileURL + ': ' + error.message); });
    }

    function choose() {
        $('picker-lines').textContent = '';
        $('picker-images').textContent = '';
        quorvel.imagePicker.getPictures({
            maximumImagesCount: parseInt($('picker-limit').value, 10) || 0,
            width: Math.max(0, parseInt($('picker-width').value, 10) || 0),
            height: Math.max(0, parseInt($('picker-height').value, 10) || 0),
            quality: 80,
            selectedImages: last,
        }).then(function (photos) {
            if (photos.length === 0) { line('cancelled'); return; }
            last = photos;
            photos.forEach(function (photo) {
                line(photo.libraryURL + ' → ' + photo.fileURL);
                showFile(photo);
            });
        }, function (error) {
            line('getPictures failed: ' + error.message);
        });
    }

    $('picker-open').addEventListener('click', choose);
})();
