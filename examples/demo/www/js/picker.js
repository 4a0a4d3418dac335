// The demo's several-photo section: asks for photos with a limit and a box, lists the answer's
// pairs and shows each written file by its qrlfile URL (the temporary file system).
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('picker-lines').appendChild(item);
        console.log(text);
    }
    function temporaryURL(fileURL) {
        return 'qrlfile://localhost/temporary/' + fileURL.substring(fileURL.lastIndexOf('/') + 1);
    }

    function choose() {
        $('picker-lines').textContent = '';
        $('picker-images').textContent = '';
        var options = {
            maximumImagesCount: parseInt($('picker-limit').value, 10) || 0,
            width: parseInt($('picker-width').value, 10) || 0,
            height: parseInt($('picker-height').value, 10) || 0,
            quality: 80
        };
        quorvel.exec(function (answer) {
            if (answer.length === 0) { line('cancelled'); return; }
            for (var i = 0; i + 1 < answer.length; i += 2) {
                line(answer[i] + ' → ' + answer[i + 1]);
                var image = document.createElement('img');
                image.height = 96;
                image.alt = answer[i];
                image.src = temporaryURL(answer[i + 1]);
                $('picker-images').appendChild(image);
            }
        }, function (error) {
            line('getPictures failed: ' + JSON.stringify(error));
        }, 'ImagePicker', 'getPictures', [options]);
    }

    $('picker-open').addEventListener('click', choose);
})();
