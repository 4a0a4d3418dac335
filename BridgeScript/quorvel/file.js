/*
 * quorvel.file — the sandboxed file systems as entry objects.
 *
 *   quorvel.file.requestFileSystem(type, size)  → Promise<{name, root: DirectoryEntry}>
 *   quorvel.file.requestAllFileSystems()        → Promise<DirectoryEntry[]> (the roots)
 *   quorvel.file.requestAllPaths()              → Promise<{applicationDirectory, …}>
 *   quorvel.file.resolve(url)                   → Promise<FileEntry | DirectoryEntry>
 *   quorvel.file.getFreeDiskSpace()             → Promise<number>
 *   quorvel.file.testFileExists(path), testDirectoryExists(path) → Promise<boolean>
 *   quorvel.file.getLocalPath(url)              → Promise<string>
 *
 * The photo library is the read-only file system "assets-library": resolve() takes an asset's
 * URL (assets-library://asset/…?id=…&ext=… or its qrlfile form) and gives its FileEntry, which
 * reads, answers file() and is copied out with copyTo().
 *
 * Entries are made from the native entry records ({isFile, isDirectory, name, fullPath,
 * filesystemName, nativeURL}) and address the native side by their qrlfile URL (toURL()).
 * Failures reject with a FileError whose code is one of FileError's constants.
 */
quorvel.define('quorvel/file', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'File';
    var ASSETS_LIBRARY = 'assets-library';

    var CODE_NAMES = {
        1: 'NOT_FOUND_ERR', 2: 'SECURITY_ERR', 3: 'ABORT_ERR', 4: 'NOT_READABLE_ERR', 5: 'ENCODING_ERR',
        6: 'NO_MODIFICATION_ALLOWED_ERR', 8: 'SYNTAX_ERR', 9: 'INVALID_MODIFICATION_ERR',
        10: 'QUOTA_EXCEEDED_ERR', 11: 'TYPE_MISMATCH_ERR', 12: 'PATH_EXISTS_ERR',
    };

    class FileError extends api.QuorvelError {
        constructor(action, message) {
            var code = typeof message === 'number' ? message : undefined;
            var text = code !== undefined ? (CODE_NAMES[code] || 'code ' + code) : api.describe(message);
            super('File.' + action + ' failed: ' + text, SERVICE, action, code);
            this.name = 'FileError';
            this.codeName = code !== undefined ? CODE_NAMES[code] : undefined;
        }
    }
    Object.keys(CODE_NAMES).forEach(function (code) { FileError[CODE_NAMES[code]] = Number(code); });

    function fileCall(action, args, result) {
        return api.call(SERVICE, action, args, {
            result: result,
            error: function (message) { return new FileError(action, message); },
        });
    }

    // The qrlfile URL of a file system's path: each component escaped, "/" kept. A photo
    // library asset's path carries the asset's query (…/asset.JPG?id=…&ext=JPG), which names
    // the asset and stays as it is.
    function urlOf(filesystemName, fullPath) {
        var path = String(fullPath);
        var query = '';
        var queryAt = path.indexOf('?');
        if (filesystemName === ASSETS_LIBRARY && queryAt >= 0) {
            query = path.slice(queryAt);
            path = path.slice(0, queryAt);
        }
        path = path.split('/').map(encodeURIComponent).join('/');
        return 'qrlfile://localhost/' + encodeURIComponent(filesystemName) + path + query;
    }

    function urlArgument(target, where) {
        if (target instanceof Entry) return target.toURL();
        if (typeof target === 'string' && target !== '') return target;
        throw new TypeError(where + ': expected an entry or a URL text');
    }

    class Entry {
        constructor(record) {
            record = record || {};
            this.isFile = record.isFile === true;
            this.isDirectory = record.isDirectory === true;
            this.name = String(record.name == null ? '' : record.name);
            this.fullPath = String(record.fullPath == null ? '' : record.fullPath);
            this.filesystemName = String(record.filesystemName == null ? '' : record.filesystemName);
            this.nativeURL = String(record.nativeURL == null ? '' : record.nativeURL);
        }
        toURL() { return urlOf(this.filesystemName, this.fullPath); }
        getParent() { return fileCall('getParent', [this.toURL()], toEntry); }
        getMetadata() { return fileCall('getFileMetadata', [this.toURL()], metadataOf); }
        setMetadata(metadata) { return fileCall('setMetadata', [this.toURL(), metadata || {}], function () {}); }
        remove() { return fileCall('remove', [this.toURL()], function () {}); }
        // The entry under newName (or its own name) in `parent`.
        moveTo(parent, newName) { return transfer(this, 'moveTo', parent, newName); }
        copyTo(parent, newName) { return transfer(this, 'copyTo', parent, newName); }
    }

    var transfer = api.promised(function (entry, action, parent, newName) {
        var args = [entry.toURL(), urlArgument(parent, 'File.' + action)];
        // Without a third argument the native side keeps the source's own name; a null one it
        // refuses, so an absent name is left out rather than sent as null.
        if (newName !== undefined && newName !== null) args.push(String(newName));
        return fileCall(action, args, toEntry);
    });

    class FileEntry extends Entry {
        // The file's metadata: {name, fullPath, type, size, lastModifiedDate}.
        file() { return this.getMetadata(); }
        readAsText(options) {
            return fileCall('readAsText', [this.toURL(), api.option(options, 'encoding', 'UTF-8')].concat(range(options)));
        }
        readAsDataURL(options) { return fileCall('readAsDataURL', [this.toURL()].concat(range(options))); }
        readAsArrayBuffer(options) { return fileCall('readAsArrayBuffer', [this.toURL()].concat(range(options))); }
        readAsBinaryString(options) {
            return fileCall('readAsBinaryString', [this.toURL()].concat(range(options)), function (text) {
                return text == null ? '' : text;
            });
        }
        // Writes text (as UTF-8) or bytes at `position` (0 unless given), after cutting the file
        // there; answers the number of bytes written.
        write(data, options) {
            if (typeof data !== 'string' && !(data instanceof ArrayBuffer) && !ArrayBuffer.isView(data)) {
                return Promise.reject(new TypeError('File.write: the data must be a string, an ArrayBuffer or a typed array'));
            }
            return fileCall('write', [this.toURL(), data, api.option(options, 'position', 0)]);
        }
        truncate(size) { return fileCall('truncate', [this.toURL(), Number(size) || 0], function () {}); }
    }

    class DirectoryEntry extends Entry {
        getFile(path, options) { return this._get('getFile', path, options); }
        getDirectory(path, options) { return this._get('getDirectory', path, options); }
        _get(action, path, options) {
            var flags = { create: api.option(options, 'create', false) === true, exclusive: api.option(options, 'exclusive', false) === true };
            return fileCall(action, [this.toURL(), String(path), flags], toEntry);
        }
        readEntries() {
            return fileCall('readEntries', [this.toURL()], function (records) {
                return Array.isArray(records) ? records.map(toEntry) : [];
            });
        }
        removeRecursively() { return fileCall('removeRecursively', [this.toURL()], function () {}); }
    }

    // The start and end of a read: the whole file unless given (a negative end reads to the end).
    function range(options) {
        return [api.option(options, 'start', 0), api.option(options, 'end', -1)];
    }

    function toEntry(record) {
        return record && record.isDirectory ? new DirectoryEntry(record) : new FileEntry(record);
    }

    function metadataOf(record) {
        record = record || {};
        var metadata = { name: record.name, fullPath: record.fullPath, type: record.type, size: record.size };
        if (typeof record.lastModifiedDate === 'number') metadata.lastModifiedDate = new Date(record.lastModifiedDate);
        return metadata;
    }

    exports.TEMPORARY = 0;
    exports.PERSISTENT = 1;
    exports.ASSETS_LIBRARY = ASSETS_LIBRARY;
    exports.FileError = FileError;
    exports.Entry = Entry;
    exports.FileEntry = FileEntry;
    exports.DirectoryEntry = DirectoryEntry;
    exports.toEntry = toEntry;

    exports.requestFileSystem = function (type, size) {
        return fileCall('requestFileSystem', [Number(type) || 0, Number(size) || 0], function (fs) {
            return { name: fs.name, root: toEntry(fs.root) };
        });
    };
    exports.requestAllFileSystems = function () {
        return fileCall('requestAllFileSystems', [], function (roots) { return (roots || []).map(toEntry); });
    };
    exports.requestAllPaths = function () { return fileCall('requestAllPaths', []); };
    exports.resolve = api.promised(function (url) {
        return fileCall('resolveLocalFileSystemURI', [urlArgument(url, 'File.resolve')], toEntry);
    });
    exports.getFreeDiskSpace = function () {
        return fileCall('getFreeDiskSpace', [], function (text) { return Number(text) || 0; });
    };
    exports.testFileExists = function (path) {
        return fileCall('testFileExists', [String(path)], function (found) { return found === 1 || found === true; });
    };
    exports.testDirectoryExists = function (path) {
        return fileCall('testDirectoryExists', [String(path)], function (found) { return found === 1 || found === true; });
    };
    exports.getLocalPath = api.promised(function (url) {
        return fileCall('_getLocalFilesystemPath', [urlArgument(url, 'File.getLocalPath')]);
    });

    quorvel.file = exports;
    quorvel.FileError = FileError;
});
quorvel.require('quorvel/file');
