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

    /* Console: every console call of the page goes to the native log ------------------- */

    // The demo's lines take the Console service's road rather than the console's (which the
    // program also prints): a line sent through the bridge is printed even while the
    // application ends, and each line is printed once.
    var levels = { log: 'LOG', info: 'INFO', warn: 'WARN', error: 'ERROR', debug: 'DEBUG' };
    var sending = false;  // a failure inside the bridge reports on the console: no loop
    Object.keys(levels).forEach(function (method) {
        var original = console[method] ? console[method].bind(console) : function () {};
        console[method] = function () {
            var message = Array.prototype.map.call(arguments, function (part) {
                if (typeof part === 'string') return part;
                try { return JSON.stringify(part); } catch (e) { return String(part); }
            }).join(' ');
            if (sending) original.apply(null, arguments);  // the bridge's own report
            addLine($('console-lines'), message, 'level-' + method);
            if (sending) return;
            sending = true;
            try {
                quorvel.console.write(levels[method], message);
            } finally {
                sending = false;
            }
        };
    });

    document.querySelectorAll('[data-level]').forEach(function (button) {
        button.addEventListener('click', function () {
            var level = button.getAttribute('data-level');
            console[level]('The ' + level + ' button was pressed');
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
