/*
 * Translates between libplist node trees and QRLValue trees, with XML as the output form. Reading
 * parses bytes into a tree, copies it recursively with toValue and frees it; writing builds a tree
 * with toNode, prints it and copies the text out. Both directions are all or nothing: one item
 * that cannot be converted, or one nested too deep, makes the whole result absent. File reading
 * ends in the same in-memory parser, and file writing hands the finished text to the caller's file
 * manager.
 */
#include "Platform/Foundation/PropertyListSerialization.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <span>
#include <sstream>

#include "Platform/Foundation/CheckedFileManager.h"

namespace Platform {
namespace {

// Nesting deeper than this is refused rather than walked (no property list of ours comes close).
constexpr int kMaxDepth = 512;

// plist_t is itself a void pointer, so the owning pointer holds void and casts back here. Freeing
// a root frees its whole tree.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Copies the node and everything below it; the tree stays with the caller. The root is at depth 0,
// so a node at depth 512 is still read and one at 513 fails the whole conversion.
std::optional<QRLValue> toValue(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return QRLValue(b != 0);
        }
        case PLIST_UINT: {
            // Integers are kept as signed 64-bit numbers (the writer prints them signed).
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // The 64 bits are reinterpreted, so 18446744073709551615 reads as -1.
            return QRLValue(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return QRLValue(d);
        }
        case PLIST_STRING:
        // A key node has its own getter, but it yields a plain text just like a string node.
        case PLIST_KEY: {
            char* s = nullptr;
            if (plist_get_node_type(node) == PLIST_STRING) {
                plist_get_string_val(node, &s);
            } else {
                plist_get_key_val(node, &s);
            }
            QRLValue v = std::string(s ? s : "");
            // The getter hands out a copy that the caller must free, which is safe to do once v
            // holds its own text.
            std::free(s);
            return v;
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            // A null buffer counts as length 0, whatever length was reported, and gives empty
            // data.
            QRLData data(reinterpret_cast<const std::uint8_t*>(bytes),
                         reinterpret_cast<const std::uint8_t*>(bytes) + (bytes ? length : 0));
            std::free(bytes);
            return makeData(std::move(data));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Joins whole seconds and microseconds: 10 and 500000 give 10.5. The result is an
            // ordinary real, so writing it back produces a real and not a date.
            return QRLValue(static_cast<double>(sec) + static_cast<double>(usec) / 1e6);
        }
        // A UID becomes an ordinary integer and is written back as one.
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            return QRLValue(static_cast<std::int64_t>(u));
        }
        case PLIST_ARRAY: {
            QRLValue array = QRLValue::array();
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                auto item = toValue(plist_array_get_item(node, i), depth + 1);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return array;
        }
        case PLIST_DICT: {
            QRLValue dict = QRLValue::object();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // A null key marks the end of the dictionary. Otherwise the key is a copy to free,
                // while the item still belongs to the dictionary and must not be freed.
                if (!key) break;
                auto v = toValue(item, depth + 1);
                if (v) {
                    dict[std::string(key)] = std::move(*v);
                } else {
                    // Only recorded here, so that the key and the iterator are freed before the
                    // function returns.
                    ok = false;
                }
                std::free(key);
                if (!ok) break;
            }
            std::free(it);
            if (!ok) return std::nullopt;
            return dict;
        }
        default:
            return std::nullopt;
    }
}

// Returns a new node that the caller owns, or null when the value or anything inside it cannot be
// written. Attaching a node to an array or dictionary passes its ownership on, so after a failure
// freeing the container also frees the items already attached.
plist_t toNode(const QRLValue& value, int depth) {
    if (depth > kMaxDepth) return nullptr;
    switch (value.type()) {
        case QRLValue::value_t::boolean:
            return plist_new_bool(value.get<bool>() ? 1 : 0);
        case QRLValue::value_t::number_integer:
            return plist_new_uint(static_cast<uint64_t>(value.get<std::int64_t>()));
        case QRLValue::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // 9223372036854775807 stays an integer, while 9223372036854775808 becomes a real and
            // may lose its lowest digits, since a double holds 53 significant bits.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return plist_new_real(static_cast<double>(u));
            }
            return plist_new_uint(u);
        }
        case QRLValue::value_t::number_float:
            return plist_new_real(value.get<double>());
        case QRLValue::value_t::string:
            return plist_new_string(value.get_ref<const std::string&>().c_str());
        case QRLValue::value_t::binary: {
            const auto& bytes = value.get_binary();
            return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        case QRLValue::value_t::array: {
            plist_t array = plist_new_array();
            for (const auto& item : value) {
                plist_t node = toNode(item, depth + 1);
                if (!node) {
                    plist_free(array);
                    return nullptr;
                }
                plist_array_append_item(array, node);
            }
            return array;
        }
        case QRLValue::value_t::object: {
            plist_t dict = plist_new_dict();
            for (const auto& [key, item] : value.items()) {
                plist_t node = toNode(item, depth + 1);
                if (!node) {
                    plist_free(dict);
                    return nullptr;
                }
                plist_dict_set_item(dict, key.c_str(), node);
            }
            return dict;
        }
        default:  // null, discarded
            return nullptr;
    }
}

}  // namespace

std::optional<QRLValue> PropertyListSerialization::propertyListWithData(const std::string& bytes) {
    // libplist takes a 32-bit length, so a larger input would be cut by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    // If parsing produced no tree, root is still null and toValue gives an absent result.
    // Otherwise the values are copied before owner frees the tree.
    return toValue(root, 0);
}

std::optional<QRLValue> PropertyListSerialization::propertyListWithContentsOfFile(
    const std::string& path) {
    std::error_code ec;
    // Rules out folders, which some systems let a stream open. The error_code form reports a
    // failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    // Catches a read that broke off midway, so a partial file is not parsed. An empty file passes
    // this test and is refused by propertyListWithData.
    if (in.bad()) return std::nullopt;
    return propertyListWithData(contents.str());
}

std::optional<std::string> PropertyListSerialization::dataWithPropertyList(const QRLValue& value) {
    PlistPtr root(toNode(value, 0));
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    if (!xml) return std::nullopt;
    std::string text(xml, length);
    // The buffer belongs to libplist and goes back through its own free function, after text has
    // copied it.
    plist_to_xml_free(xml);
    return text;
}

bool PropertyListSerialization::writePropertyListToFile(const QRLValue& value,
                                                        const std::string& path,
                                                        const CheckedFileManager& files) {
    // The text is completed before the file manager is called, so a value that cannot be converted
    // never reaches the disk.
    const auto text = dataWithPropertyList(value);
    if (!text) return false;
    return files.writeDataAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace Platform
