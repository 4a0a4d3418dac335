// The demo's transfer section: a download with a progress bar, an upload of what came down, and
// abort. Progress results keep the callback; the last result ends the transfer.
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
    var next = 0;

    function progress(message) {
        if (!message || message.lengthComputable === undefined) return false;
        var bar = $('transfer-progress');
        if (message.lengthComputable) {
            bar.max = message.total;
            bar.value = message.loaded;
        } else {
            bar.removeAttribute('value');
        }
        return true;
    }

    function failed(error) {
        running = null;
        line('transfer failed: code ' + error.code + (error.http_status ? ' (HTTP ' + error.http_status + ')' : ''));
    }

    function download() {
        running = 'demo-download-' + (++next);
        line('downloading ' + $('transfer-from').value);
        quorvel.exec(function (message) {
            if (progress(message)) return;
            running = null;
            line('saved ' + message.fullPath);
        }, failed, 'FileTransfer', 'download', [$('transfer-from').value, target, false, running, {}]);
    }

    function upload() {
        running = 'demo-upload-' + (++next);
        line('uploading to ' + $('transfer-to').value);
        quorvel.exec(function (message) {
            if (progress(message)) return;
            running = null;
            line('HTTP ' + message.responseCode + ', ' + message.bytesSent + ' bytes sent');
        }, failed, 'FileTransfer', 'upload', [target, $('transfer-to').value, 'file', 'downloaded',
            'application/octet-stream', { note: 'from the Quorvel demo' }, false, true, {}, running, 'POST']);
    }

    document.addEventListener('deviceready', function () {
        $('transfer-download').addEventListener('click', download);
        $('transfer-upload').addEventListener('click', upload);
        $('transfer-abort').addEventListener('click', function () {
            if (running) quorvel.exec(null, null, 'FileTransfer', 'abort', [running]);
        });
    });
})();
