// quorvel.inAppBrowser: pages in the application's web view, a browser screen or the system.

type QuorvelBrowserTarget = '_self' | '_blank' | '_system' | (string & {});

/** The keys of the option text; booleans become "yes"/"no". */
interface QuorvelBrowserOptions {
    location?: boolean;
    toolbar?: boolean;
    toolbarposition?: 'top' | 'bottom';
    closebuttoncaption?: string;
    hidden?: boolean;
    clearcache?: boolean;
    clearsessioncache?: boolean;
    disallowoverscroll?: boolean;
    enableviewportscale?: boolean;
    mediaplaybackrequiresuseraction?: boolean;
    allowinlinemediaplayback?: boolean;
    keyboarddisplayrequiresuseraction?: boolean;
    suppressesincrementalrendering?: boolean;
    presentationstyle?: 'pagesheet' | 'formsheet' | 'fullscreen';
    transitionstyle?: 'fliphorizontal' | 'crossdissolve' | 'coververtical';
}

interface QuorvelBrowserEvent {
    type: 'loadstart' | 'loadstop' | 'loaderror' | 'exit';
    /** loadstart: the URL about to load; loadstop and loaderror: the screen's current URL. */
    url?: string;
    /** loaderror: the load's error code and text. */
    code?: number;
    message?: string;
}

interface QuorvelBrowserEventMap {
    loadstart: QuorvelBrowserEvent & { type: 'loadstart'; url: string };
    loadstop: QuorvelBrowserEvent & { type: 'loadstop'; url: string };
    loaderror: QuorvelBrowserEvent & { type: 'loaderror'; url: string; code: number; message: string };
    exit: QuorvelBrowserEvent & { type: 'exit' };
}

/** Exactly one of the two: the source itself or the URL of a file. */
type QuorvelInjection = { code: string; file?: never } | { file: string; code?: never };

declare class QuorvelInAppBrowserError extends QuorvelError {
    /** 8 when a script's value could not travel as JSON; otherwise undefined. */
    readonly code: number | undefined;
}

interface QuorvelInAppBrowser {
    /** Resolves once the native side has taken the URL. */
    readonly opened: Promise<void>;
    addEventListener<K extends keyof QuorvelBrowserEventMap>(type: K, listener: (event: QuorvelBrowserEventMap[K]) => void): void;
    removeEventListener<K extends keyof QuorvelBrowserEventMap>(type: K, listener: (event: QuorvelBrowserEventMap[K]) => void): void;
    show(): void;
    /** Closes the screen; the "exit" event follows. */
    close(): void;
    /** {code}: an array holding the script's value; {file}: an empty array once loaded. */
    executeScript(details: QuorvelInjection): Promise<unknown[]>;
    insertCSS(details: QuorvelInjection): Promise<void>;
}

interface QuorvelInAppBrowserStatic {
    readonly InAppBrowserError: typeof QuorvelInAppBrowserError;
    /** target "_self" unless given; options as the option text or an object. */
    open(url: string, target?: QuorvelBrowserTarget, options?: string | QuorvelBrowserOptions): QuorvelInAppBrowser;
}

interface QuorvelStatic {
    readonly inAppBrowser: QuorvelInAppBrowserStatic;
    readonly InAppBrowserError: typeof QuorvelInAppBrowserError;
}
