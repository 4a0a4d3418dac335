// quorvel.camera: a photo from the camera or a photo or video from the photo library.

declare class QuorvelCameraError extends QuorvelError {
    /** The camera's own text: one of the constants below, or a write error's description. */
    readonly code: string;
    readonly codeName: 'NO_CAMERA' | 'NO_CAMERA_ACCESS' | 'NO_IMAGE_SELECTED' | 'NO_ASSETS_ACCESS' |
        'CLEANUP_FAILED' | 'IN_PROGRESS' | undefined;
    /** The source asked for is not on this machine. */
    static readonly NO_CAMERA: 'No camera available';
    /** The camera may not be used (the user closed the alert that says so). */
    static readonly NO_CAMERA_ACCESS: 'has no access to camera';
    /** The user cancelled the picker or closed its popover. */
    static readonly NO_IMAGE_SELECTED: 'no image selected';
    /** The user cancelled and the application may not read the photo library. */
    static readonly NO_ASSETS_ACCESS: 'has no access to assets';
    /** cleanup() could not remove every photo file. */
    static readonly CLEANUP_FAILED: 'One or more files failed to be deleted.';
    /** getPicture() while another getPicture() has not been answered: one picture at a time. */
    static readonly IN_PROGRESS: 'A picture is already being taken; wait for its answer before asking for another.';
}

interface QuorvelCameraDestinationType {
    /** The Base64 text of the encoded image (no "data:" prefix). */
    readonly DATA_URL: 0;
    /** The file:// URL of the photo written to the temporary folder. */
    readonly FILE_URI: 1;
    /** The photo's photo-library URL (assets-library://…). */
    readonly NATIVE_URI: 2;
}

interface QuorvelCameraPictureSourceType {
    readonly PHOTOLIBRARY: 0;
    readonly CAMERA: 1;
    readonly SAVEDPHOTOALBUM: 2;
}

interface QuorvelCameraEncodingType {
    readonly JPEG: 0;
    readonly PNG: 1;
}

interface QuorvelCameraMediaType {
    readonly PICTURE: 0;
    readonly VIDEO: 1;
    readonly ALLMEDIA: 2;
}

interface QuorvelCameraDirection {
    readonly BACK: 0;
    readonly FRONT: 1;
}

interface QuorvelPopoverArrowDirection {
    readonly ARROW_UP: 1;
    readonly ARROW_DOWN: 2;
    readonly ARROW_LEFT: 4;
    readonly ARROW_RIGHT: 8;
    readonly ARROW_ANY: 15;
}

/** Where the library picker's popover points, in the page's points. */
interface QuorvelPopoverOptions {
    /** 0 unless given. */
    x?: number;
    /** 32 unless given. */
    y?: number;
    /** 320 unless given. */
    width?: number;
    /** 480 unless given. */
    height?: number;
    /** ARROW_ANY unless given; a value that is no single direction counts as ARROW_ANY. */
    arrowDir?: number;
}

interface QuorvelPictureOptions {
    /** JPEG quality 0–100 (50). A photo neither edited, scaled nor turned is written at full quality. */
    quality?: number;
    /** FILE_URI unless given. */
    destinationType?: 0 | 1 | 2;
    /** CAMERA unless given. */
    sourceType?: 0 | 1 | 2;
    /** The photo is scaled to fit targetWidth × targetHeight when both are given and above 0. */
    targetWidth?: number;
    targetHeight?: number;
    /** JPEG unless given. */
    encodingType?: 0 | 1;
    /** PICTURE unless given; the camera takes still photos only. */
    mediaType?: 0 | 1 | 2;
    /** Let the user crop the photo first (false). */
    allowEdit?: boolean;
    /** Redraw the photo upright (false). */
    correctOrientation?: boolean;
    /** Also save the photo to the photo library's saved photos (false). */
    saveToPhotoAlbum?: boolean;
    /** Where the library picker's popover points, on machines that show one. */
    popoverOptions?: QuorvelPopoverOptions | null;
    /** BACK unless given. */
    cameraDirection?: 0 | 1;
}

interface QuorvelCamera {
    readonly DestinationType: QuorvelCameraDestinationType;
    readonly PictureSourceType: QuorvelCameraPictureSourceType;
    readonly EncodingType: QuorvelCameraEncodingType;
    readonly MediaType: QuorvelCameraMediaType;
    readonly Direction: QuorvelCameraDirection;
    readonly PopoverArrowDirection: QuorvelPopoverArrowDirection;
    readonly CameraError: typeof QuorvelCameraError;
    /**
     * The Base64 text, file URL or library URL of the photo, as the destination asks; a picked
     * video's file URL; null for a photo just taken with the NATIVE_URI destination.
     */
    getPicture(options?: QuorvelPictureOptions): Promise<string | null>;
    /** Removes every photo file the camera and the several-photo picker wrote. */
    cleanup(): Promise<void>;
    /** Moves the library picker's popover to a new anchor. */
    repositionPopover(popoverOptions?: QuorvelPopoverOptions | null): void;
}

interface QuorvelStatic {
    readonly camera: QuorvelCamera;
    readonly CameraError: typeof QuorvelCameraError;
}
