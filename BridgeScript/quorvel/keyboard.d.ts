// quorvel.keyboard: the on-screen keyboard.

interface QuorvelKeyboardEventMap {
    /** The keyboard's height in points. */
    show: { keyboardHeight: number };
    hide: {};
}

interface QuorvelKeyboard {
    readonly isVisible: boolean;
    disableScroll(disable: boolean): void;
    hideKeyboardAccessoryBar(hide: boolean): void;
    close(): void;
    /** Not offered by the platform: only logged. */
    show(): void;
    addEventListener<K extends keyof QuorvelKeyboardEventMap>(type: K, listener: (event: QuorvelKeyboardEventMap[K]) => void): void;
    removeEventListener<K extends keyof QuorvelKeyboardEventMap>(type: K, listener: (event: QuorvelKeyboardEventMap[K]) => void): void;
}

interface QuorvelStatic {
    readonly keyboard: QuorvelKeyboard;
}

interface QuorvelKeyboardWindowEvent extends Event {
    readonly keyboardHeight?: number;
}

interface WindowEventMap {
    'native.keyboardshow': QuorvelKeyboardWindowEvent;
    'native.keyboardhide': Event;
}
