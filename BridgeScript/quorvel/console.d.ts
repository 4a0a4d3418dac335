// quorvel.console: lines of the page in the native log.

type QuorvelLogLevel = 'LOG' | 'INFO' | 'WARN' | 'ERROR' | 'DEBUG';

interface QuorvelConsole {
    /** One line: "LOG" writes the message alone, any other level "<level>: <message>". */
    write(level: QuorvelLogLevel | (string & {}), message: unknown): void;
    /** Every later console.log/info/warn/error/debug call also goes to the native log. */
    mirror(): void;
}

interface QuorvelStatic {
    readonly console: QuorvelConsole;
}
