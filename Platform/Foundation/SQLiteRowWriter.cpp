/*
 * Column names are grouped once, at construction, into members with ready-made keys, so writing a
 * row only has to pick a column for each member and emit its value by storage class. Which column
 * wins is decided anew for each row, since storage classes can differ between rows.
 */
#include "Platform/Foundation/SQLiteRowWriter.h"

#include <string_view>
#include <unordered_map>

#include "Platform/Foundation/SQLiteStatement.h"
#include "Platform/Foundation/TextHelpers.h"

namespace Platform {

SQLiteRowWriter::SQLiteRowWriter(const SQLiteStatement& statement, BlobWriter blobWriter)
    : statement_(statement), blobWriter_(blobWriter) {
    const int columns = statement.columnCount();
    std::unordered_map<std::string_view, std::size_t> memberOfName;
    for (int i = 0; i < columns; ++i) {
        const char* name = statement.columnName(i);
        if (name == nullptr) continue;  // the engine ran out of memory: no name, no member
        // The size is taken before the push, so it is the new member's index: columns a, b, a give
        // a {0, 2} and b {1}.
        const auto [it, isNew] = memberOfName.try_emplace(name, members_.size());
        if (isNew) members_.push_back({JSONWriter::Key(name), {}});
        members_[it->second].columns.push_back(i);
    }
}

// Searches from the last column back; a NULL counts as a value and hides earlier columns, and only
// unusable text falls through.
int SQLiteRowWriter::columnToWrite(const Member& member) const {
    for (auto it = member.columns.rbegin(); it != member.columns.rend(); ++it) {
        if (statement_.columnType(*it) != SQLiteStatement::ColumnType::Text) return *it;
        const auto text = statement_.columnText(*it);
        if (text && isValidUtf8(*text)) return *it;
    }
    return -1;
}

void SQLiteRowWriter::writeRow(JSONWriter& writer) const {
    writer.beginObject();
    for (const Member& member : members_) {
        const int column = columnToWrite(member);
        // Skipped before the key is written, so no key is left without a value.
        if (column < 0) continue;
        writer.key(member.key);
        switch (statement_.columnType(column)) {
            case SQLiteStatement::ColumnType::Integer:  // as a double, like every number the
            case SQLiteStatement::ColumnType::Float:    // page receives
                // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
                writer.doubleValue(statement_.columnDouble(column));
                break;
            case SQLiteStatement::ColumnType::Text:
                // The dereference relies on columnToWrite choosing a Text column only when its
                // text was present.
                writer.stringValue(*statement_.columnText(column));
                break;
            case SQLiteStatement::ColumnType::Blob:
                blobWriter_(statement_.columnBlob(column), writer);
                break;
            case SQLiteStatement::ColumnType::Null:
                writer.nullValue();
                break;
        }
    }
    writer.endObject();
}

}  // namespace Platform
