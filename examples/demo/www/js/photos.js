// The demo's photo-library section: an asset named by its URL, read through the file plugin's
// "assets-library" file system (metadata, a range of bytes, a copy into "persistent") and shown
// in an image by its qrlfile URL.
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('photos-lines').appendChild(item);
        console.log(text);
    }
    function asset() { return $('photos-url').value.trim(); }
    // The qrlfile form of an asset URL: the same path and query under the file system's name.
    function qrlfileURL(url) {
        return url.replace(/^assets-library:\/\//, 'qrlfile://localhost/assets-library/');
    }
    function failed(what) {
        return function (error) { line(what + ' failed: ' + JSON.stringify(error)); };
    }

    function metadata() {
        quorvel.exec(function (m) {
            line(m.name + ': ' + m.size + ' bytes, ' + m.type + ', ' +
                new Date(m.lastModifiedDate).toISOString());
        }, failed('metadata'), 'File', 'getFileMetadata', [asset()]);
    }

    function show() {
        var image = $('photos-image');
        image.onload = function () { line('shown at ' + image.naturalWidth + ' × ' + image.naturalHeight); };
        image.onerror = function () { line('the picture did not load'); };
        image.src = qrlfileURL(asset());
    }

    function range() {
        quorvel.exec(function (buffer) {
            var bytes = new Uint8Array(buffer);
            var hex = Array.prototype.map.call(bytes, function (b) {
                return ('0' + b.toString(16)).slice(-2);
            }).join(' ');
            line('bytes 0–15: ' + hex);
        }, failed('read'), 'File', 'readAsArrayBuffer', [asset(), 0, 16]);
    }

    function copy() {
        quorvel.exec(function (entry) {
            line('copied to ' + entry.nativeURL);
        }, failed('copy'), 'File', 'copyTo',
        [asset(), 'qrlfile://localhost/persistent/', 'from-photo-library']);
    }

    document.addEventListener('deviceready', function () {
        $('photos-metadata').addEventListener('click', metadata);
        $('photos-show').addEventListener('click', show);
        $('photos-range').addEventListener('click', range);
        $('photos-copy').addEventListener('click', copy);
    });
})();
