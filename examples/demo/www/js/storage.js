// The demo's file and database sections: each action is a promise over quorvel.exec.
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function call(service, action, args) {
        return new Promise(function (ok, fail) { quorvel.exec(ok, fail, service, action, args); });
    }
    function line(list, text) {
        var item = document.createElement('li');
        item.textContent = text;
        list.appendChild(item);
        console.log(text);
    }

    var base = 'qrlfile://localhost/persistent/';
    // A 4×4 PNG in the demo's accent colour.
    var png = 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGPw7/kPRwzEcQD3kh2hlBkOJwAAAABJRU5ErkJggg==';

    function runFiles() {
        var list = $('files-lines');
        list.textContent = '';
        call('File', 'getDirectory', [base, 'demo', { create: true }])
            .then(function (dir) {
                line(list, 'folder ' + dir.fullPath);
                return call('File', 'write', [base + 'demo/hello.txt', 'Hello from the file plugin', 0]);
            })
            .then(function (written) {
                line(list, 'wrote ' + written + ' bytes');
                return call('File', 'write', [base + 'demo/dot.png', { QRLType: 'ArrayBuffer', data: png }, 0]);
            })
            .then(function () { return call('File', 'readEntries', [base + 'demo/']); })
            .then(function (entries) {
                entries.forEach(function (e) { line(list, '  ' + e.name + (e.isDirectory ? '/' : '')); });
                return call('File', 'readAsText', [base + 'demo/hello.txt', 'UTF-8', 0, -1]);
            })
            .then(function (text) {
                line(list, 'read back: ' + text);
                $('files-image').src = base + 'demo/dot.png?' + Date.now();
            })
            .catch(function (error) { line(list, 'file error ' + JSON.stringify(error)); });
    }

    function runSqlite() {
        var list = $('sqlite-lines');
        var db = { dbname: 'demo.db' };
        call('SQLitePlugin', 'open', [{ name: 'demo.db', dblocation: 'docs' }])
            .then(function () {
                return call('SQLitePlugin', 'executeSqlBatch', [{
                    dbargs: db,
                    executes: [
                        { sql: 'CREATE TABLE IF NOT EXISTS visits (at TEXT)', qid: 1 },
                        { sql: 'INSERT INTO visits VALUES (?)', params: [new Date().toISOString()], qid: 2 },
                        { sql: 'SELECT COUNT(*) AS n FROM visits', qid: 3 }
                    ]
                }]);
            })
            .then(function (entries) {
                var count = entries[2] && entries[2].result && entries[2].result.rows[0];
                line(list, 'visits so far: ' + (count ? count.n : '?'));
            })
            .catch(function (error) { line(list, 'database error ' + JSON.stringify(error)); });
    }

    document.addEventListener('deviceready', function () {
        $('files-run').addEventListener('click', runFiles);
        $('sqlite-run').addEventListener('click', runSqlite);
        // Run both once so a headless run shows them working in its console lines.
        runFiles();
        runSqlite();
    });
})();
