// Declarations of the bridge script, quorvel.js, and what every service module shares. Each
// service adds its part of the `quorvel` object in quorvel/<service>.d.ts next to its module.

/** A failed native call: the service and action that failed, and the service's own code. */
declare class QuorvelError extends Error {
    readonly service: string;
    readonly action: string;
    /** The plugin's error code (a number), "SERVICE_UNAVAILABLE", or undefined for a plain text. */
    readonly code: number | string | undefined;
}

/** A service that never answered on this page: it is not mapped in config.xml. */
declare class ServiceUnavailableError extends QuorvelError {
    readonly code: 'SERVICE_UNAVAILABLE';
}

/** The document events the native side fires (plus the one-time "deviceready"). */
type QuorvelDocumentEvent = 'deviceready' | 'pause' | 'resume' | 'resign' | 'active';

interface QuorvelExec {
    (success: ((...message: any[]) => void) | null, fail: ((...message: any[]) => void) | null,
     service: string, action: string, args?: unknown[]): void;
    readonly jsToNativeModes: { readonly VEX_NAVIGATION: 0; readonly FRAGMENT: 1; readonly XHR_EXEC: 2 };
    setJsToNativeBridgeMode(mode: 0 | 1 | 2): void;
    getJsToNativeBridgeMode(): 0 | 1 | 2;
}

interface QuorvelStatic {
    readonly version: string;
    /** The one low-level call: one command to a native service's action. */
    readonly exec: QuorvelExec;
    define(id: string, factory: (require: (id: string) => any, exports: any, module: { id: string; exports: any }) => void): void;
    require(id: string): any;
    fireDocumentEvent(type: string, data?: object | null): void;
    fireWindowEvent(type: string, data?: object | null): void;
    /** Resolves once the bridge is up ("deviceready") and the service APIs are loaded. */
    ready(): Promise<void>;
    /**
     * Milliseconds a service's first calls wait for an answer before they fail with a
     * ServiceUnavailableError (0: wait forever). 10000 unless set.
     */
    answerTimeout: number;
    readonly QuorvelError: typeof QuorvelError;
    readonly ServiceUnavailableError: typeof ServiceUnavailableError;
    readonly plugins: { [name: string]: unknown };
}

declare var quorvel: QuorvelStatic;

interface Document {
    addEventListener(type: QuorvelDocumentEvent, listener: (this: Document, event: Event) => void,
                     options?: boolean | AddEventListenerOptions): void;
}

interface Window {
    /** URLs opened by the system with the application's URL scheme reach the page here. */
    handleOpenURL?: (url: string) => void;
}
