// The demo's location section: one position at normal or high accuracy, and a watch that shows
// every position until it is stopped, through quorvel.geolocation. Each answer shows the
// position, or the error's code and message.
(function () {
    'use strict';

    var watch = null;

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('location-lines').appendChild(item);
        console.log(text);
    }

    function describe(position) {
        var c = position.coords;
        return 'latitude ' + c.latitude + ', longitude ' + c.longitude +
            ', altitude ' + c.altitude + ', accuracy ' + c.accuracy +
            ' m, altitudeAccuracy ' + c.altitudeAccuracy + ' m, heading ' + c.heading +
            ', speed ' + c.speed + ' m/s, at ' + new Date(position.timestamp).toISOString();
    }

    function failed(what) {
        return function (error) {
            line(what + ' failed with code ' + error.code + (error.message ? ': ' + error.message : ''));
        };
    }

    function once(high) {
        var what = high ? 'Location (high accuracy)' : 'Location';
        quorvel.geolocation.getCurrentPosition({ enableHighAccuracy: high })
            .then(function (position) { line(what + ': ' + describe(position)); }, failed(what));
    }

    $('location-once').addEventListener('click', function () { once(false); });
    $('location-once-high').addEventListener('click', function () { once(true); });

    $('location-watch').addEventListener('click', function () {
        if (watch) return;
        watch = quorvel.geolocation.watchPosition(function (position) { line('Watch: ' + describe(position)); },
            failed('Watch'));
        line('Watching as ' + watch.id);
    });

    $('location-stop').addEventListener('click', function () {
        if (!watch) return;
        watch.clearWatch();
        line('Stopped watching ' + watch.id);
        watch = null;
    });
})();
