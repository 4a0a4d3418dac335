// The demo's transfer section: a download with a progress bar, an upload of what came down, and
// abort, through quorvel.transfer.
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('transfer-lines').appendChild(item);
        console.log(text);
    }

    var target = 'qrlfile://localhost/persistent/demo/downloaded';
    var running = null;

    function progress(p) {
        var bar = $('transfer-progress');
        if (p.lengthComputable) {
            bar.max = p.total;
            bar.value = p.loaded;
        } else {
            bar.removeAttribute('value');
        }
    }

    function failed(error) {
        line('transfer failed: code ' + error.code + (error.http_status ? ' (HTTP ' + error.http_status + ')' : ''));
    }

    function start(transfer, done) {
        running = transfer;
        transfer.onprogress = progress;
        transfer.result.then(done, failed).then(function () {
            if (running === transfer) running = null;
        });
    }

    function download() {
        line('downloading ' + $('transfer-from').value);
        start(quorvel.transfer.download({ source: $('transfer-from').value, target: target }), function (entry) {
            line('saved ' + entry.fullPath);
        });
    }

    function upload() {
        line('uploading to ' + $('transfer-to').value);
        start(quorvel.transfer.upload({
            source: target, server: $('transfer-to').value, fileName: 'downloaded',
            mimeType: 'application/octet-stream', params: { note: 'from the Quorvel demo' },
        }), function (answer) {
            line('HTTP ' + answer.responseCode + ', ' + answer.bytesSent + ' bytes sent');
        });
    }

    quorvel.ready().then(function () {
        $('transfer-download').addEventListener('click', download);
        $('transfer-upload').addEventListener('click', upload);
        $('transfer-abort').addEventListener('click', function () {
            if (running) running.abort();
        });
    });
})();
