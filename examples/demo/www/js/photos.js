// The demo's photo-library section: an asset named by its URL, read through the "assets-library"
// file system (metadata, a range of bytes, a copy into "persistent") and shown in an image by
// its qrlfile URL.
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('photos-lines').appendChild(item);
        console.log(text);
    }
    function asset() { return quorvel.file.resolve($('photos-url').value.trim()); }
    function failed(what) {
        return function (error) { line(what + ' failed: ' + (error.codeName || error.message)); };
    }

    function metadata() {
        asset().then(function (entry) { return entry.file(); }).then(function (m) {
            line(m.name + ': ' + m.size + ' bytes, ' + m.type + ', ' +
                (m.lastModifiedDate ? m.lastModifiedDate.toISOString() : 'no date'));
        }).catch(failed('metadata'));
    }

    function show() {
        asset().then(function (entry) {
            var image = $('photos-image');
            image.onload = function () { line('shown at ' + image.naturalWidth + ' × ' + image.naturalHeight); };
            image.onerror = function () { line('the picture did not load'); };
            image.src = entry.toURL();
        }).catch(failed('show'));
    }

    function range() {
        asset().then(function (entry) { return entry.readAsArrayBuffer({ start: 0, end: 16 }); }).then(function (buffer) {
            var hex = Array.prototype.map.call(new Uint8Array(buffer), function (b) {
                return ('0' + b.toString(16)).slice(-2);
            }).join(' ');
            line('bytes 0–15: ' + hex);
        }).catch(failed('read'));
    }

    function copy() {
        Promise.all([asset(), quorvel.file.requestFileSystem(quorvel.file.PERSISTENT)]).then(function (found) {
            return found[0].copyTo(found[1].root, 'from-photo-library');
        }).then(function (entry) {
            line('copied to ' + entry.nativeURL);
        }).catch(failed('copy'));
    }

    quorvel.ready().then(function () {
        $('photos-metadata').addEventListener('click', metadata);
        $('photos-show').addEventListener('click', show);
        $('photos-range').addEventListener('click', range);
        $('photos-copy').addEventListener('click', copy);
    });
})();
