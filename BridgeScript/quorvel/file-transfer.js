/*
 * quorvel.transfer — uploads and downloads with progress.
 *
 *   var t = quorvel.transfer.download({source, target, trustAllHosts, headers, onprogress});
 *   var t = quorvel.transfer.upload({source, server, fileKey, fileName, mimeType, params,
 *                                    trustAllHosts, chunkedMode, headers, httpMethod, onprogress});
 *   t.id                      the transfer id
 *   t.onprogress = fn         each {lengthComputable, loaded, total}
 *   t.result                  Promise: a download's FileEntry, an upload's
 *                             {response, headers, bytesSent, responseCode}
 *   t.abort()                 the result is rejected with code TransferAbortError (4)
 *
 * Failures reject with a FileTransferError carrying the native error record (code, source,
 * target, http_status, body). A transfer may rightly take long, so it has no answer deadline.
 */
quorvel.define('quorvel/file-transfer', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var file = require('quorvel/file');
    var SERVICE = 'FileTransfer';

    var CODE_NAMES = {
        1: 'TransferFileError', 2: 'TransferUrlError', 3: 'TransferConnectionError', 4: 'TransferAbortError',
        5: 'TransferNotModifiedError',
    };

    class FileTransferError extends api.QuorvelError {
        constructor(action, record) {
            var known = record && typeof record === 'object';
            var code = known ? record.code : typeof record === 'number' ? record : undefined;
            var text = CODE_NAMES[code] || api.describe(record);
            if (known && record.http_status) text += ' (HTTP ' + record.http_status + ')';
            super('FileTransfer.' + action + ' failed: ' + text, SERVICE, action, code);
            this.name = 'FileTransferError';
            this.codeName = CODE_NAMES[code];
            this.source = known ? record.source : undefined;
            this.target = known ? record.target : undefined;
            this.http_status = known ? record.http_status : undefined;
            this.body = known ? record.body : undefined;
            this.record = record;
        }
    }
    Object.keys(CODE_NAMES).forEach(function (code) { FileTransferError[CODE_NAMES[code]] = Number(code); });

    function isProgress(message) {
        return message != null && typeof message === 'object' && typeof message.lengthComputable === 'boolean' &&
            'loaded' in message && !('responseCode' in message) && !('isFile' in message);
    }

    class Transfer {
        constructor(action, args, id, onprogress, finish) {
            var self = this;
            this.id = id;
            this.onprogress = typeof onprogress === 'function' ? onprogress : null;
            this.result = new Promise(function (resolve, reject) {
                var stop = api.subscribe(SERVICE, action, args, {
                    message: function (message) {
                        if (isProgress(message)) {
                            if (self.onprogress) self.onprogress(message);
                            return;
                        }
                        stop();
                        resolve(finish(message));
                    },
                    error: function (record) {
                        stop();
                        reject(new FileTransferError(action, record));
                    },
                });
            });
        }
        abort() { api.send(SERVICE, 'abort', [this.id]); }
    }

    function urlText(value, where, key) {
        if (value instanceof file.Entry) return value.toURL();
        if (typeof value === 'string' && value !== '') return value;
        throw new TypeError(where + ': the option ' + key + ' must be a URL text, a path or a file entry');
    }

    exports.FileTransferError = FileTransferError;
    exports.Transfer = Transfer;

    exports.download = function (options) {
        var id = api.option(options, 'id', api.uniqueId('download'));
        var args = [
            api.requiredText(options, 'source', 'FileTransfer.download'),
            urlText(api.option(options, 'target', ''), 'FileTransfer.download', 'target'),
            api.option(options, 'trustAllHosts', false) === true,
            id,
            api.option(options, 'headers', null),
        ];
        return new Transfer('download', args, id, api.option(options, 'onprogress', null), file.toEntry);
    };

    exports.upload = function (options) {
        var id = api.option(options, 'id', api.uniqueId('upload'));
        var args = [
            urlText(api.option(options, 'source', ''), 'FileTransfer.upload', 'source'),
            api.requiredText(options, 'server', 'FileTransfer.upload'),
            api.option(options, 'fileKey', 'file'),
            api.option(options, 'fileName', 'image.jpg'),
            api.option(options, 'mimeType', 'image/jpeg'),
            api.option(options, 'params', null),
            api.option(options, 'trustAllHosts', false) === true,
            api.option(options, 'chunkedMode', true) !== false,
            api.option(options, 'headers', null),
            id,
            api.option(options, 'httpMethod', 'POST'),
        ];
        return new Transfer('upload', args, id, api.option(options, 'onprogress', null), function (answer) { return answer; });
    };

    quorvel.transfer = exports;
    quorvel.FileTransferError = FileTransferError;
});
quorvel.require('quorvel/file-transfer');
