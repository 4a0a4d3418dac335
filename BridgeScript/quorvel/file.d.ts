// quorvel.file: the sandboxed file systems as entry objects.

declare class QuorvelFileError extends QuorvelError {
    readonly code: number | undefined;
    readonly codeName: QuorvelFileErrorName | undefined;
    static readonly NOT_FOUND_ERR: 1;
    static readonly SECURITY_ERR: 2;
    static readonly ABORT_ERR: 3;
    static readonly NOT_READABLE_ERR: 4;
    static readonly ENCODING_ERR: 5;
    static readonly NO_MODIFICATION_ALLOWED_ERR: 6;
    static readonly SYNTAX_ERR: 8;
    static readonly INVALID_MODIFICATION_ERR: 9;
    static readonly QUOTA_EXCEEDED_ERR: 10;
    static readonly TYPE_MISMATCH_ERR: 11;
    static readonly PATH_EXISTS_ERR: 12;
}

type QuorvelFileErrorName = 'NOT_FOUND_ERR' | 'SECURITY_ERR' | 'ABORT_ERR' | 'NOT_READABLE_ERR' | 'ENCODING_ERR' |
    'NO_MODIFICATION_ALLOWED_ERR' | 'SYNTAX_ERR' | 'INVALID_MODIFICATION_ERR' | 'QUOTA_EXCEEDED_ERR' |
    'TYPE_MISMATCH_ERR' | 'PATH_EXISTS_ERR';

/** The native record of a file or directory. */
interface QuorvelEntryRecord {
    isFile: boolean;
    isDirectory: boolean;
    name: string;
    fullPath: string;
    filesystemName: string;
    nativeURL: string;
}

interface QuorvelMetadata {
    name: string;
    fullPath: string;
    type: string;
    size: number;
    lastModifiedDate?: Date;
}

interface QuorvelReadRange {
    /** First byte; 0 unless given. */
    start?: number;
    /** End of the range (exclusive); the end of the file unless given. */
    end?: number;
}

declare class QuorvelEntry implements QuorvelEntryRecord {
    constructor(record: QuorvelEntryRecord);
    readonly isFile: boolean;
    readonly isDirectory: boolean;
    readonly name: string;
    readonly fullPath: string;
    readonly filesystemName: string;
    readonly nativeURL: string;
    /** The entry's qrlfile URL, which pages may also load (an image's src). */
    toURL(): string;
    getParent(): Promise<QuorvelDirectoryEntry>;
    getMetadata(): Promise<QuorvelMetadata>;
    setMetadata(metadata: { [key: string]: unknown }): Promise<void>;
    remove(): Promise<void>;
    moveTo(parent: QuorvelDirectoryEntry | string, newName?: string): Promise<QuorvelFileEntry | QuorvelDirectoryEntry>;
    copyTo(parent: QuorvelDirectoryEntry | string, newName?: string): Promise<QuorvelFileEntry | QuorvelDirectoryEntry>;
}

declare class QuorvelFileEntry extends QuorvelEntry {
    readonly isFile: true;
    readonly isDirectory: false;
    file(): Promise<QuorvelMetadata>;
    readAsText(options?: QuorvelReadRange & { encoding?: 'UTF-8' | (string & {}) }): Promise<string>;
    readAsDataURL(options?: QuorvelReadRange): Promise<string>;
    readAsArrayBuffer(options?: QuorvelReadRange): Promise<ArrayBuffer>;
    readAsBinaryString(options?: QuorvelReadRange): Promise<string>;
    /** Cuts the file at the position (0 unless given), then writes; answers the bytes written. */
    write(data: string | ArrayBuffer | ArrayBufferView, options?: { position?: number }): Promise<number>;
    truncate(size: number): Promise<void>;
}

interface QuorvelGetOptions {
    create?: boolean;
    exclusive?: boolean;
}

declare class QuorvelDirectoryEntry extends QuorvelEntry {
    readonly isFile: false;
    readonly isDirectory: true;
    getFile(path: string, options?: QuorvelGetOptions): Promise<QuorvelFileEntry>;
    getDirectory(path: string, options?: QuorvelGetOptions): Promise<QuorvelDirectoryEntry>;
    readEntries(): Promise<Array<QuorvelFileEntry | QuorvelDirectoryEntry>>;
    removeRecursively(): Promise<void>;
}

interface QuorvelApplicationPaths {
    applicationDirectory: string;
    applicationStorageDirectory: string;
    dataDirectory: string;
    syncedDataDirectory: string;
    documentsDirectory: string;
    cacheDirectory: string;
    tempDirectory: string;
}

interface QuorvelFile {
    readonly TEMPORARY: 0;
    readonly PERSISTENT: 1;
    /** The name of the photo library's read-only file system. */
    readonly ASSETS_LIBRARY: 'assets-library';
    readonly FileError: typeof QuorvelFileError;
    readonly Entry: typeof QuorvelEntry;
    readonly FileEntry: typeof QuorvelFileEntry;
    readonly DirectoryEntry: typeof QuorvelDirectoryEntry;
    toEntry(record: QuorvelEntryRecord): QuorvelFileEntry | QuorvelDirectoryEntry;
    /** The file system at that position of the registry (TEMPORARY, PERSISTENT, …). */
    requestFileSystem(type: number, size?: number): Promise<{ name: string; root: QuorvelDirectoryEntry }>;
    requestAllFileSystems(): Promise<QuorvelDirectoryEntry[]>;
    requestAllPaths(): Promise<QuorvelApplicationPaths>;
    /** Also a photo library asset's URL (assets-library://asset/…?id=…&ext=…): its FileEntry. */
    resolve(url: string | QuorvelEntry): Promise<QuorvelFileEntry | QuorvelDirectoryEntry>;
    getFreeDiskSpace(): Promise<number>;
    testFileExists(path: string): Promise<boolean>;
    testDirectoryExists(path: string): Promise<boolean>;
    getLocalPath(url: string | QuorvelEntry): Promise<string>;
}

interface QuorvelStatic {
    readonly file: QuorvelFile;
    readonly FileError: typeof QuorvelFileError;
}
