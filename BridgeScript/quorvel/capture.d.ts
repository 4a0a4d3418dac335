// quorvel.capture: an audio clip from the recorder screen, a photo or a video from the camera.

declare class QuorvelCaptureError extends QuorvelError {
    readonly code: number | undefined;
    readonly codeName: 'CAPTURE_INTERNAL_ERR' | 'CAPTURE_APPLICATION_BUSY' | 'CAPTURE_INVALID_ARGUMENT' |
        'CAPTURE_NO_MEDIA_FILES' | 'CAPTURE_NOT_SUPPORTED' | undefined;
    /** Nothing came back, the file could not be written, the recorder failed. */
    static readonly CAPTURE_INTERNAL_ERR: 0;
    /** The recorder screen is already open. */
    static readonly CAPTURE_APPLICATION_BUSY: 1;
    /** The file's type cannot be told (getFormatData). */
    static readonly CAPTURE_INVALID_ARGUMENT: 2;
    /** The user cancelled, or closed the recorder without a recording. */
    static readonly CAPTURE_NO_MEDIA_FILES: 3;
    /** No camera, no video capture or no audio recorder on this machine. */
    static readonly CAPTURE_NOT_SUPPORTED: 20;
}

/** A captured file as the native side describes it. */
interface QuorvelMediaFileRecord {
    name: string;
    fullPath: string;
    localURL?: string;
    type?: string | null;
    size: number;
    /** Milliseconds since 1970. */
    lastModifiedDate: number;
}

/** One captured file. */
declare class QuorvelMediaFile {
    constructor(record: QuorvelMediaFileRecord);
    readonly name: string;
    /** The file's absolute path. */
    readonly fullPath: string;
    /** Its qrlfile:// URL; undefined when no file system covers it. */
    readonly localURL: string | undefined;
    /** Its MIME type ("audio/wav" for recordings); null when nothing knows it. */
    readonly type: string | null;
    /** Bytes. */
    readonly size: number;
    readonly lastModifiedDate: Date | undefined;
    getFormatData(): Promise<QuorvelMediaFormatData>;
}

interface QuorvelMediaFormatData {
    codecs: null;
    /** Audio: the recording's bit rate when known; else 0. */
    bitrate: number;
    /** Images and videos: pixels (0 when the file cannot be read). */
    height: number;
    width: number;
    /** Audio and video: seconds; else 0. */
    duration: number;
}

interface QuorvelCaptureMode {
    type: string;
    height: number;
    width: number;
}

interface QuorvelCaptureModes {
    /** null when the machine cannot capture that kind of media. */
    image: QuorvelCaptureMode[] | null;
    video: QuorvelCaptureMode[] | null;
    audio: QuorvelCaptureMode[] | null;
}

interface QuorvelCaptureOptions {
    /** Seconds: the longest clip; 0 or left out, the user stops it. */
    duration?: number;
}

interface QuorvelCapture {
    readonly CaptureError: typeof QuorvelCaptureError;
    readonly MediaFile: typeof QuorvelMediaFile;
    /** A clip from the recorder screen (WAV): a list of one file. */
    captureAudio(options?: QuorvelCaptureOptions): Promise<QuorvelMediaFile[]>;
    /** A photo from the camera (JPEG): a list of one file. */
    captureImage(): Promise<QuorvelMediaFile[]>;
    /** A video from the camera: a list of one file. */
    captureVideo(options?: QuorvelCaptureOptions): Promise<QuorvelMediaFile[]>;
    /** The format data of a media file; without a type the file's extension tells it. */
    getFormatData(file: string | QuorvelMediaFile, type?: string | null): Promise<QuorvelMediaFormatData>;
    /** The formats this machine can capture; also kept in supportedImageModes and the others. */
    getSupportedModes(): Promise<QuorvelCaptureModes>;
    /** What the last getSupportedModes() answered ([] before, and for a kind it cannot capture). */
    readonly supportedImageModes: QuorvelCaptureMode[];
    readonly supportedVideoModes: QuorvelCaptureMode[];
    readonly supportedAudioModes: QuorvelCaptureMode[];
}

interface QuorvelStatic {
    readonly capture: QuorvelCapture;
    readonly CaptureError: typeof QuorvelCaptureError;
}

interface Navigator {
    /** The native side reports the capture modes here; quorvel.capture installs the hook. */
    device?: {
        capture?: {
            setSupportedModes?: (modes: QuorvelCaptureModes) => void;
            supportedImageModes?: QuorvelCaptureMode[];
            supportedVideoModes?: QuorvelCaptureMode[];
            supportedAudioModes?: QuorvelCaptureMode[];
        };
    };
}
