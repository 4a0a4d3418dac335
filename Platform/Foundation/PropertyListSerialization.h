#pragma once
// Property lists (XML or binary) as values: dictionaries, arrays, texts, booleans, integers,
// reals and data map onto the value kinds one to one; a date reads as its seconds since
// 2001-01-01 (a real). Values a property list cannot hold (null) are refused.
#include <optional>
#include <string>

#include "Platform/Foundation/QRLValue.h"

namespace Platform {

class CheckedFileManager;

class PropertyListSerialization {
  public:
    /// The property list in `bytes` (XML or binary), or absent when it is not one.
    static std::optional<QRLValue> propertyListWithData(const std::string& bytes);
    /// The property list in the file at `path`, or absent when it is missing or not one.
    static std::optional<QRLValue> propertyListWithContentsOfFile(const std::string& path);

    /// The value as an XML property list, or absent when it holds something a property list
    /// cannot (null anywhere). An unsigned integer beyond the signed 64-bit range is written as a
    /// real.
    static std::optional<std::string> dataWithPropertyList(const QRLValue& value);
    /// Writes the XML property list to `path` atomically through `files` (the caller says where
    /// it may write): a temporary file in the same folder, flushed to disk, then renamed over the
    /// target. False (and the target unchanged) on failure or when `files` refuses the place.
    static bool writePropertyListToFile(const QRLValue& value, const std::string& path,
                                        const CheckedFileManager& files);
};

}  // namespace Platform
