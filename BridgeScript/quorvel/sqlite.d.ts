// quorvel.sqlite: SQLite databases in the sandbox.

declare class QuorvelSQLError extends QuorvelError {
    /** The engine failure's code; undefined when the plugin refused the request itself. */
    readonly code: number | undefined;
    readonly codeName: 'UNKNOWN_ERR' | 'QUOTA_ERR' | 'SYNTAX_ERR' | 'CONSTRAINT_ERR' | undefined;
    static readonly UNKNOWN_ERR: 0;
    static readonly QUOTA_ERR: 4;
    static readonly SYNTAX_ERR: 5;
    static readonly CONSTRAINT_ERR: 6;
}

type QuorvelSqlValue = string | number | boolean | null;

interface QuorvelSqlResult {
    rows: Array<{ [column: string]: string | number | null }>;
    rowsAffected: number;
    insertId?: number;
}

type QuorvelDatabaseLocation = 'docs' | 'libs' | 'nosync';

interface QuorvelStatementOptions {
    /** Run on the native side's background queue (the default) or on its main thread. */
    background?: boolean;
}

declare class QuorvelDatabase {
    readonly name: string;
    executeSql(sql: string, params?: QuorvelSqlValue[] | null, options?: QuorvelStatementOptions): Promise<QuorvelSqlResult>;
    /** One result or SQLError per statement, in order; the batch itself does not fail. */
    executeBatch(statements: Array<string | { sql: string; params?: QuorvelSqlValue[] }>,
                 options?: QuorvelStatementOptions): Promise<Array<QuorvelSqlResult | QuorvelSQLError>>;
    close(): Promise<void>;
}

interface QuorvelSQLite {
    readonly SQLError: typeof QuorvelSQLError;
    readonly Database: typeof QuorvelDatabase;
    open(options: { name: string; location?: QuorvelDatabaseLocation; createFromResource?: boolean }): Promise<QuorvelDatabase>;
    deleteDatabase(options: { name: string; location?: QuorvelDatabaseLocation }): Promise<void>;
}

interface QuorvelStatic {
    readonly sqlite: QuorvelSQLite;
    readonly SQLError: typeof QuorvelSQLError;
}
