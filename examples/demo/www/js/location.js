// The demo's location section: one position at normal or high accuracy, and a watch that shows
// every position until it is stopped. Each answer shows the position record, or the error's
// code and message.
(function () {
    'use strict';

    var exec = quorvel.exec;
    var watchId = null;

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('location-lines').appendChild(item);
        console.log(text);
    }

    function describe(position) {
        return 'latitude ' + position.latitude + ', longitude ' + position.longitude +
            ', altitude ' + position.altitude + ', accuracy ' + position.accuracy +
            ' m, altitudeAccuracy ' + position.altitudeAccuracy + ' m, heading ' + position.heading +
            ', velocity ' + position.velocity + ' m/s, at ' + new Date(position.timestamp).toISOString();
    }

    function failed(what) {
        return function (error) {
            var message = error && error.message !== undefined ? ': ' + error.message : '';
            line(what + ' failed with code ' + (error ? error.code : '?') + message);
        };
    }

    function once(high) {
        var what = high ? 'Location (high accuracy)' : 'Location';
        exec(function (position) { line(what + ': ' + describe(position)); },
            failed(what), 'Geolocation', 'getLocation', [high]);
    }

    $('location-once').addEventListener('click', function () { once(false); });
    $('location-once-high').addEventListener('click', function () { once(true); });

    $('location-watch').addEventListener('click', function () {
        if (watchId) return;
        watchId = 'demo-' + Date.now();
        exec(function (position) { line('Watch: ' + describe(position)); },
            failed('Watch'), 'Geolocation', 'addWatch', [watchId, false]);
        line('Watching as ' + watchId);
    });

    $('location-stop').addEventListener('click', function () {
        if (!watchId) return;
        exec(null, null, 'Geolocation', 'clearWatch', [watchId]);
        line('Stopped watching ' + watchId);
        watchId = null;
    });
})();
