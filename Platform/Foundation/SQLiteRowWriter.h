#pragma once
// Writes the rows of an SQLite statement straight into JSON text, one object per row, without a
// value per row: the form in which the database plugin answers the page. Each column becomes a
// member named as the engine reports the column; its value by the column's storage class in the
// row: INTEGER and FLOAT as a double-precision number (an infinity as null), TEXT as a string
// (the column is left out when its bytes are not UTF-8), NULL as null, and BLOB as the owner's
// blob writer writes it. Of columns that share a name, the last one that gives a value is
// written, at the place of the first.
//
// Threads: used by the thread that steps its statement, like the statement itself.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Foundation/JSONWriter.h"

namespace Platform {

class SQLiteStatement;

class SQLiteRowWriter {
  public:
    /// Writes a BLOB column's bytes as one value.
    using BlobWriter = void (*)(std::span<const std::uint8_t> bytes, JSONWriter& writer);

    /// Reads the column names of `statement` once; it must outlive the writer.
    SQLiteRowWriter(const SQLiteStatement& statement, BlobWriter blobWriter);

    /// The statement's current row (after a step gave a row) as one object.
    void writeRow(JSONWriter& writer) const;

  private:
    struct Member {
        JSONWriter::Key key;
        std::vector<int> columns;  // the columns of this name, in column order
    };

    /// The column of `member` whose value is written in this row, or -1 when none gives one.
    int columnToWrite(const Member& member) const;

    const SQLiteStatement& statement_;
    BlobWriter blobWriter_;
    std::vector<Member> members_;
};

}  // namespace Platform
