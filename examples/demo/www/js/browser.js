// The demo's in-app browser section: opens a page of the bundle "_blank" with options, hidden
// and then shown, injects a script and a style into it, closes it, and hands a URL to the
// desktop ("_system"). Every event of the open browser and every injection result is logged.
(function () {
    'use strict';

    var exec = quorvel.exec;

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('browser-lines').appendChild(item);
        console.log(text);
    }

    function open(url, target, options) {
        exec(function (event) {
            if (!event) { line('open ' + target + ': ' + url); return; }
            line('Browser event ' + event.type + (event.url ? ' ' + event.url : ''));
        }, function (error) {
            if (error && error.type === 'loaderror') {
                line('Browser event loaderror ' + error.url + ': ' + error.code + ' ' + error.message);
            } else {
                line('open failed: ' + JSON.stringify(error));
            }
        }, 'InAppBrowser', 'open', [url, target, options]);
    }

    function call(action, args, what) {
        exec(function (result) { line(what + ' answered ' + JSON.stringify(result)); },
            function (error) { line(what + ' failed: ' + JSON.stringify(error)); },
            'InAppBrowser', action, args || []);
    }

    $('browser-open').addEventListener('click', function () {
        open('browser/page.html', '_blank', 'location=yes,toolbar=yes,closebuttoncaption=Close');
    });
    $('browser-hidden').addEventListener('click', function () {
        open('browser/page.html', '_blank', 'hidden=yes,toolbarposition=top');
        line('Loading hidden; "Show" presents it');
    });
    $('browser-show').addEventListener('click', function () { call('show', [], 'show'); });
    $('browser-inject').addEventListener('click', function () {
        call('injectScriptCode', ["document.getElementById('heading').textContent = 'Injected!'; " +
            'document.title'], 'injectScriptCode');
        call('injectStyleCode', ['body { background: #fff3c4 !important; }'], 'injectStyleCode');
    });
    $('browser-close').addEventListener('click', function () { call('close', [], 'close'); });
    $('browser-system').addEventListener('click', function () {
        open('https://example.org/', '_system', '');
    });
})();
