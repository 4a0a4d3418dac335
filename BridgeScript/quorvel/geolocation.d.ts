// quorvel.geolocation: positions.

declare class QuorvelPositionError extends QuorvelError {
    readonly code: number | undefined;
    readonly codeName: 'PERMISSION_DENIED' | 'POSITION_UNAVAILABLE' | 'TIMEOUT' | undefined;
    static readonly PERMISSION_DENIED: 1;
    static readonly POSITION_UNAVAILABLE: 2;
    static readonly TIMEOUT: 3;
}

interface QuorvelCoordinates {
    latitude: number;
    longitude: number;
    altitude: number;
    accuracy: number;
    altitudeAccuracy: number;
    heading: number;
    speed: number;
}

interface QuorvelPosition {
    coords: QuorvelCoordinates;
    /** Milliseconds since 1970-01-01 UTC. */
    timestamp: number;
}

interface QuorvelPositionOptions {
    enableHighAccuracy?: boolean;
}

interface QuorvelWatch {
    readonly id: string;
    clearWatch(): void;
}

interface QuorvelGeolocation {
    readonly PositionError: typeof QuorvelPositionError;
    /** A `timeout` (milliseconds) rejects with TIMEOUT when no position came by then. */
    getCurrentPosition(options?: QuorvelPositionOptions & { timeout?: number }): Promise<QuorvelPosition>;
    /** Every position until cleared; an error leaves the watch running. */
    watchPosition(onPosition: (position: QuorvelPosition) => void,
                  onError?: ((error: QuorvelPositionError) => void) | null,
                  options?: QuorvelPositionOptions): QuorvelWatch;
    clearWatch(watch: QuorvelWatch | string): void;
    /** Stops the location updates. */
    stop(): void;
}

interface QuorvelStatic {
    readonly geolocation: QuorvelGeolocation;
    readonly PositionError: typeof QuorvelPositionError;
}
