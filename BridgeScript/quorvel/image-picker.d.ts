// quorvel.imagePicker: several photos chosen from the photo library at once.

declare class QuorvelImagePickerError extends QuorvelError {
    /** The picker's text: IN_PROGRESS or the system's description of a photo that cannot be written (undefined when it gave none). */
    readonly code: string | undefined;
    readonly codeName: 'IN_PROGRESS' | undefined;
    /** getPictures() while the picker is open: one selection at a time. */
    static readonly IN_PROGRESS: 'A photo selection is already in progress.';
}

/** One chosen photo. */
interface QuorvelPickedPhoto {
    /** The photo's library URL (assets-library://asset/…?id=…&ext=…). */
    libraryURL: string;
    /** The file:// URL of the JPEG written for it in the temporary folder. */
    fileURL: string;
}

interface QuorvelGetPicturesOptions {
    /** How many photos may be ticked: 0 (the default) allows none, 1 returns the first one tapped, -1 has no limit. */
    maximumImagesCount?: number;
    /** The written photo fits this width (0, the default: no bound). */
    width?: number;
    /** The written photo fits this height (0, the default: no bound). */
    height?: number;
    /** JPEG quality 0–100; 0 unless given. */
    quality?: number;
    /** Photos ticked when their album opens: the picker's text ("a;b") or library URLs or earlier answers. */
    selectedImages?: string | ReadonlyArray<string | QuorvelPickedPhoto>;
}

interface QuorvelImagePicker {
    readonly ImagePickerError: typeof QuorvelImagePickerError;
    /** The chosen photos in the album's order; [] when the user cancelled. */
    getPictures(options?: QuorvelGetPicturesOptions): Promise<QuorvelPickedPhoto[]>;
}

interface QuorvelStatic {
    readonly imagePicker: QuorvelImagePicker;
    readonly ImagePickerError: typeof QuorvelImagePickerError;
}
