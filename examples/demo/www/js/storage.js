// The demo's file and database sections, through quorvel.file and quorvel.sqlite.
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function line(list, text) {
        var item = document.createElement('li');
        item.textContent = text;
        list.appendChild(item);
        console.log(text);
    }

    // A 4×4 PNG in the demo's accent colour.
    var png = 'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGPw7/kPRwzEcQD3kh2hlBkOJwAAAABJRU5ErkJggg==';

    function pngBytes() {
        var text = atob(png);
        var bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        return bytes;
    }

    async function runFiles() {
        var list = $('files-lines');
        list.textContent = '';
        try {
            var fs = await quorvel.file.requestFileSystem(quorvel.file.PERSISTENT, 0);
            var dir = await fs.root.getDirectory('demo', { create: true });
            line(list, 'folder ' + dir.fullPath);
            var hello = await dir.getFile('hello.txt', { create: true });
            line(list, 'wrote ' + await hello.write('Hello from the file plugin') + ' bytes');
            var dot = await dir.getFile('dot.png', { create: true });
            await dot.write(pngBytes());
            (await dir.readEntries()).forEach(function (e) { line(list, '  ' + e.name + (e.isDirectory ? '/' : '')); });
            line(list, 'read back: ' + await hello.readAsText());
            $('files-image').src = dot.toURL() + '?' + Date.now();
        } catch (error) {
            line(list, 'file error: ' + error.message);
        }
    }

    async function runSqlite() {
        var list = $('sqlite-lines');
        try {
            var db = await quorvel.sqlite.open({ name: 'demo.db', location: 'docs' });
            var results = await db.executeBatch([
                'CREATE TABLE IF NOT EXISTS visits (at TEXT)',
                { sql: 'INSERT INTO visits VALUES (?)', params: [new Date().toISOString()] },
                'SELECT COUNT(*) AS n FROM visits',
            ]);
            var count = results[2];
            line(list, 'visits so far: ' + (count instanceof quorvel.SQLError ? count.message : count.rows[0].n));
        } catch (error) {
            line(list, 'database error: ' + error.message);
        }
    }

    quorvel.ready().then(function () {
        $('files-run').addEventListener('click', runFiles);
        $('sqlite-run').addEventListener('click', runSqlite);
        // Run both once so a headless run shows them working in its console lines.
        runFiles();
        runSqlite();
    });
})();
