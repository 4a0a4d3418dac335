// The demo's web storage section: a launch counter in localStorage and a record in IndexedDB.
// With "BackupWebStorage" "local" both are copied into Documents/Backups whenever the
// application leaves the foreground, and put back at the next start when the engine lost them.
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('webstorage-lines').appendChild(item);
        console.log(text);
    }

    function countLaunch() {
        var launches = Number(localStorage.getItem('demo-launches') || 0) + 1;
        localStorage.setItem('demo-launches', String(launches));
        line('localStorage: launch ' + launches);
        return launches;
    }

    function recordLaunch(launches) {
        var request = indexedDB.open('demo', 1);
        request.onupgradeneeded = function () { request.result.createObjectStore('launches'); };
        request.onerror = function () { line('IndexedDB error: ' + request.error); };
        request.onsuccess = function () {
            var store = request.result.transaction('launches', 'readwrite').objectStore('launches');
            var previous = store.get('last');
            previous.onsuccess = function () {
                line('IndexedDB: last record ' + JSON.stringify(previous.result || null));
                store.put({ launch: launches, at: new Date().toISOString() }, 'last');
            };
        };
    }

    function listBackups() {
        var list = $('webstorage-backups');
        list.textContent = '';
        quorvel.exec(function (entries) {
            if (!entries.length) {
                line('Backups: empty');
                return;
            }
            entries.forEach(function (entry) {
                var item = document.createElement('li');
                item.textContent = entry.name + (entry.isDirectory ? '/' : '');
                list.appendChild(item);
            });
            console.log('Backups: ' + entries.map(function (e) { return e.name; }).join(', '));
        }, function (error) {
            // The folder appears with the first backup, when the application first leaves the
            // foreground.
            line('Backups: none yet (File error ' + JSON.stringify(error) + ')');
        }, 'File', 'readEntries', ['qrlfile://localhost/persistent/Backups/']);
    }

    document.addEventListener('deviceready', function () {
        $('webstorage-list').addEventListener('click', listBackups);
        recordLaunch(countLaunch());
        listBackups();
    });
})();
