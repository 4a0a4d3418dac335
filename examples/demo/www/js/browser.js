// The demo's in-app browser section: opens a page of the bundle "_blank" with options, hidden
// and then shown, injects a script and a style into it, closes it, and hands a URL to the
// desktop ("_system"). Every event of the open browser and every injection result is logged.
(function () {
    'use strict';

    var browser = null;  // the latest browser opened; its events are the ones that come

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('browser-lines').appendChild(item);
        console.log(text);
    }

    function open(url, target, options) {
        var opened = quorvel.inAppBrowser.open(url, target, options);
        ['loadstart', 'loadstop', 'exit'].forEach(function (type) {
            opened.addEventListener(type, function (event) {
                line('Browser event ' + event.type + (event.url ? ' ' + event.url : ''));
            });
        });
        opened.addEventListener('loaderror', function (event) {
            line('Browser event loaderror ' + event.url + ': ' + event.code + ' ' + event.message);
        });
        opened.opened.then(function () { line('open ' + target + ': ' + url); },
            function (error) { line('open failed: ' + error.message); });
        return opened;
    }

    function withBrowser(what, fn) {
        if (!browser) {
            line(what + ': no browser opened yet');
            return;
        }
        fn(browser);
    }

    $('browser-open').addEventListener('click', function () {
        browser = open('browser/page.html', '_blank', { location: true, toolbar: true, closebuttoncaption: 'Close' });
    });
    $('browser-hidden').addEventListener('click', function () {
        browser = open('browser/page.html', '_blank', { hidden: true, toolbarposition: 'top' });
        line('Loading hidden; "Show" presents it');
    });
    $('browser-show').addEventListener('click', function () {
        withBrowser('show', function (b) { b.show(); });
    });
    $('browser-inject').addEventListener('click', function () {
        withBrowser('inject', function (b) {
            b.executeScript({ code: "document.getElementById('heading').textContent = 'Injected!'; document.title" })
                .then(function (values) { line('executeScript answered ' + JSON.stringify(values)); },
                    function (error) { line('executeScript failed: ' + error.message); });
            b.insertCSS({ code: 'body { background: #fff3c4 !important; }' })
                .then(function () { line('insertCSS done'); },
                    function (error) { line('insertCSS failed: ' + error.message); });
        });
    });
    $('browser-close').addEventListener('click', function () {
        withBrowser('close', function (b) { b.close(); });
    });
    $('browser-system').addEventListener('click', function () {
        open('https://example.org/', '_system');
    });
})();
