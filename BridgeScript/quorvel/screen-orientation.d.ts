// quorvel.screenOrientation: an orientation lock the page holds.

type QuorvelOrientationLock = 'portrait' | 'portrait-primary' | 'portrait-secondary' |
    'landscape' | 'landscape-primary' | 'landscape-secondary';

interface QuorvelOrientationAnswer {
    /** The device's orientation; "portait" when it lies flat or is unknown. */
    device: 'portrait-primary' | 'portrait-secondary' | 'landscape-primary' | 'landscape-secondary' | 'portait';
}

interface QuorvelScreenOrientation {
    readonly locked: QuorvelOrientationLock | null;
    lock(orientation: QuorvelOrientationLock): Promise<QuorvelOrientationAnswer>;
    unlock(): Promise<QuorvelOrientationAnswer>;
    /**
     * The rotation hook the module installs: whether the window may turn to `degrees` under the
     * lock; undefined without a lock (the application's own orientations apply).
     */
    shouldRotateToOrientation(degrees: 0 | 90 | -90 | 180 | number): boolean | undefined;
}

interface QuorvelStatic {
    readonly screenOrientation: QuorvelScreenOrientation;
}

interface Window {
    /** Asked before the window turns: 0 upright, 180 upside down, 90 and -90 landscape. */
    shouldRotateToOrientation?: (degrees: number) => boolean | undefined;
}
