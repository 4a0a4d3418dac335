#pragma once
// One compiled statement of an SQLiteConnection (SQLiteConnection::prepare makes them). Finalised
// when destroyed; it must not outlive its connection.
//
// Threads: like its connection, used by one thread at a time, and only by the thread that uses
// the connection at that moment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Platform {

class SQLiteStatement {
  public:
    /// The storage class of a column's value in the current row.
    enum class ColumnType { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

    /// An empty statement: nothing to run.
    SQLiteStatement() = default;
    ~SQLiteStatement();
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    explicit operator bool() const { return statement_ != nullptr; }

    // Binding by 1-based parameter position; each returns the result code (an index past the
    // last parameter is a range error and binds nothing). Text and bytes are copied.
    int bindNull(int index);
    int bindInteger(int index, std::int64_t value);
    int bindDouble(int index, double value);
    int bindText(int index, std::string_view utf8);
    int bindBlob(int index, std::span<const std::uint8_t> bytes);

    /// Runs the statement to its next row: kSQLiteRow, kSQLiteDone or an error code (the
    /// connection's error code and message then say what failed).
    int step();

    // The columns of the current row, by 0-based position. Read a column's type before its value:
    // reading a value can convert it.
    int columnCount() const;
    /// The column's name as the engine reports it; null only when the engine is out of memory.
    const char* columnName(int column) const;
    ColumnType columnType(int column) const;
    double columnDouble(int column) const;
    std::int64_t columnInteger(int column) const;
    /// The column's UTF-8 bytes with their exact length (NUL bytes kept); absent only when the
    /// engine is out of memory. Valid until the next step or read of the same column.
    std::optional<std::string_view> columnText(int column) const;
    /// The column's bytes; empty for a zero-length value. Valid like columnText.
    std::span<const std::uint8_t> columnBlob(int column) const;

  private:
    friend class SQLiteConnection;
    struct Engine;  // never defined here: the engine's own statement type behind an opaque pointer
    explicit SQLiteStatement(Engine* statement) : statement_(statement) {}

    Engine* statement_ = nullptr;  // owned; finalised by the destructor
};

}  // namespace Platform
