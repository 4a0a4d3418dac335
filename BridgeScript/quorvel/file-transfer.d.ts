// quorvel.transfer: uploads and downloads with progress.

declare class QuorvelFileTransferError extends QuorvelError {
    readonly code: number | undefined;
    readonly codeName: 'TransferFileError' | 'TransferUrlError' | 'TransferConnectionError' |
        'TransferAbortError' | 'TransferNotModifiedError' | undefined;
    readonly source: string | undefined;
    readonly target: string | undefined;
    readonly http_status: number | undefined;
    readonly body: string | undefined;
    /** The native error record as it came. */
    readonly record: unknown;
    static readonly TransferFileError: 1;
    static readonly TransferUrlError: 2;
    static readonly TransferConnectionError: 3;
    static readonly TransferAbortError: 4;
    static readonly TransferNotModifiedError: 5;
}

interface QuorvelProgress {
    lengthComputable: boolean;
    loaded: number;
    total: number;
}

interface QuorvelTransfer<T> {
    readonly id: string;
    onprogress: ((progress: QuorvelProgress) => void) | null;
    readonly result: Promise<T>;
    /** Stops the transfer; its result is rejected with TransferAbortError. */
    abort(): void;
}

interface QuorvelTransferOptions {
    trustAllHosts?: boolean;
    headers?: { [name: string]: string };
    /** The transfer id; a fresh one unless given. */
    id?: string;
    onprogress?: (progress: QuorvelProgress) => void;
}

interface QuorvelDownloadOptions extends QuorvelTransferOptions {
    source: string;
    /** A local path beginning with "/", a qrlfile or file:// URL, or a file entry. */
    target: string | QuorvelEntry;
}

interface QuorvelUploadOptions extends QuorvelTransferOptions {
    /** A file entry, a qrlfile, file:// or data: URL, or a local path beginning with "/". */
    source: string | QuorvelEntry;
    server: string;
    fileKey?: string;
    fileName?: string;
    mimeType?: string;
    params?: { [field: string]: string | number | boolean };
    chunkedMode?: boolean;
    httpMethod?: 'POST' | 'PUT' | (string & {});
}

interface QuorvelUploadResult {
    response: string;
    headers: { [name: string]: string };
    bytesSent: number;
    responseCode: number;
}

interface QuorvelFileTransfer {
    readonly FileTransferError: typeof QuorvelFileTransferError;
    download(options: QuorvelDownloadOptions): QuorvelTransfer<QuorvelFileEntry>;
    upload(options: QuorvelUploadOptions): QuorvelTransfer<QuorvelUploadResult>;
}

interface QuorvelStatic {
    readonly transfer: QuorvelFileTransfer;
    readonly FileTransferError: typeof QuorvelFileTransferError;
}
