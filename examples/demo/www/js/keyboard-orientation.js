// The demo's keyboard and orientation section: freezing the page's scrolling, hiding the
// accessory bar, closing the keyboard, the keyboard events the page hears, and an orientation
// lock, which the orientation service keeps in the page's rotation hook.
(function () {
    'use strict';

    var keyboard = quorvel.keyboard;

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

    keyboard.addEventListener('show', function (event) {
        line('Keyboard event show (height ' + event.keyboardHeight + '), visible: ' + keyboard.isVisible);
    });
    keyboard.addEventListener('hide', function () {
        line('Keyboard event hide, visible: ' + keyboard.isVisible);
    });

    document.querySelectorAll('[data-orientation]').forEach(function (button) {
        button.addEventListener('click', function () {
            var wanted = button.getAttribute('data-orientation');
            var request = wanted === 'unlocked' ? quorvel.screenOrientation.unlock()
                : quorvel.screenOrientation.lock(wanted);
            request.then(function (answer) {
                line('Orientation ' + (quorvel.screenOrientation.locked || 'unlocked') + '; the device is ' + answer.device);
            }, function (error) {
                line('Orientation ' + wanted + ' failed: ' + error.message);
            });
        });
    });
})();
