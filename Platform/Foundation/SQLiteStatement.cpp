/*
 * Wraps one prepared SQLite statement in an object that owns it and hands the work to the engine's
 * C interface. A caller binds parameters, calls step and, while that gives a row, reads the row's
 * columns. The pointer is the only state kept here; bindings, row position and converted values
 * live in the engine. Moving passes the pointer on and leaves the source empty, so a statement is
 * finalised once.
 */
#include "Platform/Foundation/SQLiteStatement.h"

#include <sqlite3.h>

#include <utility>

namespace Platform {

namespace {

// Brings the opaque pointer back to the engine's type. The const is cast away because the engine's
// functions take a mutable statement even for the reads made by const methods.
sqlite3_stmt* engine(const void* statement) {
    return static_cast<sqlite3_stmt*>(const_cast<void*>(statement));
}

}  // namespace

SQLiteStatement::~SQLiteStatement() {
    // Finalising null does nothing, so an empty or moved-from statement needs no check.
    sqlite3_finalize(engine(statement_));
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept {
    // Without this test a self-move would finalise the statement and then store the dead pointer
    // again.
    if (this != &other) {
        sqlite3_finalize(engine(statement_));
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

int SQLiteStatement::bindNull(int index) {
    return sqlite3_bind_null(engine(statement_), index);
}

int SQLiteStatement::bindInteger(int index, std::int64_t value) {
    return sqlite3_bind_int64(engine(statement_), index, value);
}

int SQLiteStatement::bindDouble(int index, double value) {
    return sqlite3_bind_double(engine(statement_), index, value);
}

int SQLiteStatement::bindText(int index, std::string_view utf8) {
    // The engine wants a pointer even for the empty text, or it binds NULL.
    const char* data = utf8.data() ? utf8.data() : "";
    // SQLITE_TRANSIENT makes the engine copy the text before this call returns, so the caller's
    // view may end before step. The length is in bytes and no closing NUL is needed.
    return sqlite3_bind_text64(engine(statement_), index, data, utf8.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

int SQLiteStatement::bindBlob(int index, std::span<const std::uint8_t> bytes) {
    // Same for bytes: a null pointer would bind NULL instead of a zero-length value.
    static const std::uint8_t kNoBytes = 0;
    const void* data = bytes.data() ? bytes.data() : &kNoBytes;
    return sqlite3_bind_blob64(engine(statement_), index, data, bytes.size(), SQLITE_TRANSIENT);
}

int SQLiteStatement::step() {
    return sqlite3_step(engine(statement_));
}

int SQLiteStatement::columnCount() const {
    return sqlite3_column_count(engine(statement_));
}

const char* SQLiteStatement::columnName(int column) const {
    return sqlite3_column_name(engine(statement_), column);
}

SQLiteStatement::ColumnType SQLiteStatement::columnType(int column) const {
    switch (sqlite3_column_type(engine(statement_), column)) {
        case SQLITE_INTEGER:
            return ColumnType::Integer;
        case SQLITE_FLOAT:
            return ColumnType::Float;
        case SQLITE_TEXT:
            return ColumnType::Text;
        case SQLITE_BLOB:
            return ColumnType::Blob;
        default:
            return ColumnType::Null;
    }
}

double SQLiteStatement::columnDouble(int column) const {
    return sqlite3_column_double(engine(statement_), column);
}

std::int64_t SQLiteStatement::columnInteger(int column) const {
    return sqlite3_column_int64(engine(statement_), column);
}

std::optional<std::string_view> SQLiteStatement::columnText(int column) const {
    // The text first, then its length: that order gives the length of the UTF-8 form.
    const unsigned char* text = sqlite3_column_text(engine(statement_), column);
    // An SQL NULL gives a null pointer too, so it comes back absent, while empty text is present
    // with length 0.
    if (text == nullptr) return std::nullopt;
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(engine(statement_), column));
    return std::string_view(reinterpret_cast<const char*>(text), length);
}

std::span<const std::uint8_t> SQLiteStatement::columnBlob(int column) const {
    const void* blob = sqlite3_column_blob(engine(statement_), column);
    // The engine gives null for a zero-length blob and for an SQL NULL alike; only columnType
    // tells them apart.
    if (blob == nullptr) return {};
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(engine(statement_), column));
    return {static_cast<const std::uint8_t*>(blob), length};
}

}  // namespace Platform
