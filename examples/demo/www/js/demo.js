/*
 * The demo page: the device record, the page's console written to the native log through
 * quorvel.console, and the document events the native side fires.
 */
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }

    function time() {
        var now = new Date();
        return now.toTimeString().slice(0, 8) + '.' + String(now.getMilliseconds()).padStart(3, '0');
    }

    function addLine(list, text, className) {
        var item = document.createElement('li');
        var when = document.createElement('span');
        when.className = 'when';
        when.textContent = time();
        var what = document.createElement('span');
        what.textContent = text;
        if (className) what.className = className;
        item.appendChild(when);
        item.appendChild(what);
        list.appendChild(item);
        list.scrollTop = list.scrollHeight;
    }

    /* Console: the page's console lines, and lines sent through the Console service ------- */

    // The page's own list of lines first, then the page's console, which the program prints on
    // standard error by itself (so each line is printed once; the buttons below send through
    // the Console service).
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (method) {
        var original = console[method] ? console[method].bind(console) : function () {};
        console[method] = function () {
            var message = Array.prototype.map.call(arguments, function (part) {
                if (typeof part === 'string') return part;
                try { return JSON.stringify(part); } catch (e) { return String(part); }
            }).join(' ');
            addLine($('console-lines'), message, 'level-' + method);
            original.apply(null, arguments);
        };
    });

    document.querySelectorAll('[data-level]').forEach(function (button) {
        button.addEventListener('click', function () {
            var level = button.getAttribute('data-level');
            var message = 'The ' + level + ' button was pressed';
            addLine($('console-lines'), message, 'level-' + level);
            quorvel.console.write(level.toUpperCase(), message);
        });
    });

    /* Device ---------------------------------------------------------------------------- */

    var deviceKeys = ['manufacturer', 'model', 'platform', 'version', 'uuid', 'quorvel'];

    function showDevice(info) {
        var record = $('device');
        record.textContent = '';
        deviceKeys.forEach(function (key) {
            var row = document.createElement('div');
            var name = document.createElement('dt');
            var value = document.createElement('dd');
            name.textContent = key;
            value.textContent = info[key];
            row.appendChild(name);
            row.appendChild(value);
            record.appendChild(row);
        });
    }

    function askDevice() {
        quorvel.device.getInfo().then(function (info) {
            showDevice(info);
            console.log('Device: ' + deviceKeys.map(function (key) { return key + '=' + info[key]; }).join(', '));
        }, function (error) {
            console.error(String(error));
        });
    }

    $('device-again').addEventListener('click', askDevice);

    /* Document events ------------------------------------------------------------------- */

    function noteEvent(name) {
        addLine($('events'), name, 'event');
        console.log('document event: ' + name);
    }

    ['pause', 'resume', 'resign', 'active'].forEach(function (name) {
        document.addEventListener(name, function () { noteEvent(name); });
    });

    // URLs opened by the system reach the page here.
    window.handleOpenURL = function (url) { noteEvent('handleOpenURL ' + url); };

    document.addEventListener('deviceready', function () { noteEvent('deviceready'); });
    quorvel.ready().then(function () {
        var pill = $('bridge');
        pill.textContent = 'bridge ready';
        pill.className = 'pill ready';
        askDevice();
    });
})();
