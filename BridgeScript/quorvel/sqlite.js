/*
 * quorvel.sqlite — SQLite databases in the sandbox.
 *
 *   var db = await quorvel.sqlite.open({name, location, createFromResource});
 *   await db.executeSql(sql, params, {background})  → {rows, rowsAffected, insertId?}
 *   await db.executeBatch([{sql, params} | sql, …], {background})
 *                                                   → one result or SQLError per statement
 *   await db.close();
 *   await quorvel.sqlite.deleteDatabase({name, location});
 *
 * The location is "docs" (the default), "libs" or "nosync". Statements run on the native
 * side's background queue unless {background: false} is given. A failure rejects with an
 * SQLError: an engine failure carries its code (UNKNOWN_ERR, QUOTA_ERR, SYNTAX_ERR,
 * CONSTRAINT_ERR), a request the plugin refuses has no code and the plugin's text as message.
 */
quorvel.define('quorvel/sqlite', function (require, exports) {
    'use strict';

    var api = require('quorvel/api');
    var SERVICE = 'SQLitePlugin';

    var CODE_NAMES = { 0: 'UNKNOWN_ERR', 4: 'QUOTA_ERR', 5: 'SYNTAX_ERR', 6: 'CONSTRAINT_ERR' };

    class SQLError extends api.QuorvelError {
        constructor(action, message) {
            var record = message && typeof message === 'object' ? message : null;
            var code = record && typeof record.code === 'number' ? record.code : undefined;
            var text = record ? (typeof record.message === 'string' ? record.message : api.describe(record)) : api.describe(message);
            super(text, SERVICE, action, code);
            this.name = 'SQLError';
            this.codeName = code !== undefined ? CODE_NAMES[code] : undefined;
        }
    }
    Object.keys(CODE_NAMES).forEach(function (code) { SQLError[CODE_NAMES[code]] = Number(code); });

    function sqlCall(action, request, result) {
        return api.call(SERVICE, action, [request], {
            result: result,
            error: function (message) { return new SQLError(action, message); },
        });
    }

    function statement(item, where) {
        if (typeof item === 'string') return { sql: item, params: [] };
        if (!item || typeof item.sql !== 'string') throw new TypeError(where + ': each statement needs its sql text');
        return { sql: item.sql, params: Array.isArray(item.params) ? item.params : [] };
    }

    class Database {
        constructor(name) { this.name = name; }
        executeSql(sql, params, options) {
            if (typeof sql !== 'string') return Promise.reject(new TypeError('SQLitePlugin.executeSql: the sql must be a string'));
            var ex = statement({ sql: sql, params: params }, 'SQLitePlugin.executeSql');
            var background = api.option(options, 'background', true) !== false;
            return sqlCall(background ? 'backgroundExecuteSql' : 'executeSql', { dbargs: { dbname: this.name }, ex: ex });
        }
        executeBatch(statements, options) {
            if (!Array.isArray(statements)) return Promise.reject(new TypeError('SQLitePlugin.executeBatch: expected an array of statements'));
            var executes;
            try {
                executes = statements.map(function (item, i) {
                    var ex = statement(item, 'SQLitePlugin.executeBatch');
                    ex.qid = i;
                    return ex;
                });
            } catch (e) {
                return Promise.reject(e);
            }
            var action = api.option(options, 'background', true) !== false ? 'backgroundExecuteSqlBatch' : 'executeSqlBatch';
            return sqlCall(action, { dbargs: { dbname: this.name }, executes: executes }, function (entries) {
                return (Array.isArray(entries) ? entries : []).map(function (entry) {
                    return entry && entry.type === 'success' ? entry.result : new SQLError(action, entry ? entry.error : entry);
                });
            });
        }
        close() { return sqlCall('close', { path: this.name }, function () {}); }
    }

    exports.SQLError = SQLError;
    exports.Database = Database;

    exports.open = api.promised(function (options) {
        var name = api.requiredText(options, 'name', 'SQLitePlugin.open');
        var request = { name: name, dblocation: api.option(options, 'location', 'docs') };
        // The native side copies the bundled database whenever the key is there, whatever its
        // value: so it is there only when asked for.
        if (api.option(options, 'createFromResource', false) === true) request.createFromResource = true;
        return sqlCall('open', request, function () { return new Database(name); });
    });

    exports.deleteDatabase = api.promised(function (options) {
        var name = api.requiredText(options, 'name', 'SQLitePlugin.deleteDatabase');
        return sqlCall('delete', { path: name, dblocation: api.option(options, 'location', 'docs') }, function () {});
    });

    quorvel.sqlite = exports;
    quorvel.SQLError = SQLError;
});
quorvel.require('quorvel/sqlite');
