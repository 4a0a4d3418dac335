// The demo's network section: an allowed and a refused fetch (status and text), a file outside
// the application beside one of the bundle, and a bridge call that travels as a request to
// "/!vex_exec" instead of a navigation.
(function () {
    'use strict';

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('network-lines').appendChild(item);
        console.log(text);
    }

    function summary(label, url) {
        return fetch(url).then(function (response) {
            return response.text().then(function (text) {
                line(label + ' ' + url + ': ' + response.status + ' ' + text.slice(0, 120));
            });
        }, function (error) {
            line(label + ' ' + url + ': not loaded (' + error + ')');
        });
    }

    $('network-fetch').addEventListener('click', function () {
        summary('Allowed', $('network-allowed').value).then(function () {
            return summary('Refused', $('network-refused').value);
        });
    });

    $('network-files').addEventListener('click', function () {
        summary('Bundle file', 'error.html').then(function () {
            return summary('Outside the application', 'file:///etc/hostname');
        });
    });

    $('network-xhr').addEventListener('click', function () {
        var exec = quorvel.exec;
        var previous = exec.getJsToNativeBridgeMode();
        exec.setJsToNativeBridgeMode(exec.jsToNativeModes.XHR_EXEC);
        quorvel.device.getInfo().then(function (info) {
            line('By request: Device answered, model ' + info.model + ', platform ' + info.platform);
        }, function (error) {
            line('By request: Device failed: ' + error.message);
        });
        exec.setJsToNativeBridgeMode(previous);
    });
})();
