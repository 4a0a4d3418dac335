// Reads arbitrary bytes as a strings table. It must end on every input; a table it gives must
// hold only valid UTF-8, and writing that table out in the text form and reading it again must
// give the same table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Foundation/StringsFile.h"
#include "Platform/Foundation/TextHelpers.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "FuzzStringsFile: %s\n", what);
    std::abort();
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\0') {
            out += "\\0";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto table = Platform::StringsFile::parse(bytes, &error);
    if (!table) {
        check(error.rfind("line ", 0) == 0, "a fault without its line");
        return 0;
    }
    std::string text;
    for (const auto& [key, value] : *table) {
        check(Platform::validUtf8(key) == key, "a key that is not valid UTF-8");
        check(Platform::validUtf8(value) == value, "a value that is not valid UTF-8");
        text += quoted(key) + " = " + quoted(value) + ";\n";
    }
    const auto again = Platform::StringsFile::parse(text, &error);
    check(again.has_value(), "the written table does not read");
    check(*again == *table, "the written table reads differently");
    return 0;
}
