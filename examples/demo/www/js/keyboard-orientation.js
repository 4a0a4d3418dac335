// The demo's keyboard and orientation section: freezing the page's scrolling, hiding the
// accessory bar, closing the keyboard, the keyboard events the page hears, and an orientation
// lock the page keeps in its own rotation hook.
(function () {
    'use strict';

    var keyboard = quorvel.plugins.Keyboard;
    var lock = 'unlocked';

    function $(id) { return document.getElementById(id); }
    function line(text) {
        var item = document.createElement('li');
        item.textContent = text;
        $('keyboard-lines').appendChild(item);
        console.log(text);
    }

    $('keyboard-freeze').addEventListener('click', function () {
        keyboard.disableScroll(true);
        line('Scrolling frozen: the page stays at its top');
    });
    $('keyboard-unfreeze').addEventListener('click', function () {
        keyboard.disableScroll(false);
        line('Scrolling free again');
    });
    $('keyboard-hide-bar').addEventListener('click', function () {
        keyboard.hideKeyboardAccessoryBar(true);
        line('Accessory bar hidden (a desktop shows none anyway)');
    });
    $('keyboard-close').addEventListener('click', function () {
        keyboard.close();
        line('Keyboard closed: the field has lost its focus');
    });

    ['native.keyboardshow', 'native.keyboardhide'].forEach(function (name) {
        window.addEventListener(name, function (event) {
            var height = event.keyboardHeight === undefined ? '' : ' (height ' + event.keyboardHeight + ')';
            line('Keyboard event ' + name + height + ', visible: ' + keyboard.isVisible);
        });
    });

    // The lock: the native side asks this hook whenever the window may turn.
    window.shouldRotateToOrientation = function (degrees) {
        if (lock === 'portrait') return degrees === 0;
        if (lock === 'landscape') return degrees === 90 || degrees === -90;
        return true;
    };

    document.querySelectorAll('[data-orientation]').forEach(function (button) {
        button.addEventListener('click', function () {
            lock = button.getAttribute('data-orientation');
            quorvel.exec(function (answer) {
                line('Orientation ' + lock + '; the device is ' + answer.device);
            }, null, 'ScreenOrientation', 'screenOrientation', [null, lock]);
        });
    });
})();
