/*
 * Gathers the machine's identity from text files and the kernel's names, and keeps it for the life
 * of the process. Raw text goes into a Sources record, and fromSources turns that into a Device,
 * so the parsing and its fallbacks work without touching the real machine. The interface idiom is
 * separate, changeable state in an atomic.
 */
#include "Platform/UI/Device.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/KernelNames.h"

namespace Platform {
namespace {

// A file that cannot be opened reads as empty text, which the callers treat as unknown.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whitespace goes first and trailing NULs after it, so text of only blanks or only NULs comes back
// empty and triggers the fallbacks.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    std::string result(text.substr(first, last - first + 1));
    // The device tree's model ends with a NUL byte.
    while (!result.empty() && result.back() == '\0') result.pop_back();
    return result;
}

// Strips one pair of matching quotes; a value without such a pair is returned as it is.
std::string unquoted(std::string_view value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.back() != value.front())
        return std::string(value);
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Only double quotes have escapes: the backslash is skipped and the next character kept,
        // so a\"b becomes a"b. A backslash at the very end stays.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
        result += value[i];
    }
    return result;
}

}  // namespace

std::map<std::string, std::string> Device::parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto item = trimmed(line);
        if (item.empty() || item.front() == '#') continue;
        const auto equals = item.find('=');
        // Lines without a key or an equals sign are skipped. The split is at the first equals
        // sign, so the value may contain more of them, and a repeated key keeps its last value.
        if (equals == std::string::npos || equals == 0) continue;
        fields[item.substr(0, equals)] = unquoted(std::string_view(item).substr(equals + 1));
    }
    return fields;
}

Device Device::fromSources(const Sources& sources) {
    const auto osRelease = parseOsRelease(sources.osRelease);
    const auto field = [&](const char* key) {
        const auto it = osRelease.find(key);
        return it == osRelease.end() ? std::string() : it->second;
    };
    Device device;
    device.systemName_ = field("NAME");
    if (device.systemName_.empty()) device.systemName_ = sources.sysname;
    device.systemVersion_ = field("VERSION_ID");
    if (device.systemVersion_.empty()) device.systemVersion_ = sources.release;
    device.machine_ = sources.machine;
    device.model_ = trimmed(sources.productName);
    // Relies on systemName_ being settled above, including its own fallback to the kernel's name.
    if (device.model_.empty()) device.model_ = device.systemName_;
    return device;
}

const Device& Device::current() {
    // The static's initializer runs once even when several threads ask first; the others wait for
    // it.
    static const Device device = [] {
        Sources sources;
        sources.osRelease = readFile("/etc/os-release");
        if (sources.osRelease.empty()) sources.osRelease = readFile("/usr/lib/os-release");
        if (const auto names = KernelNames::current()) {
            sources.sysname = names->sysname;
            sources.release = names->release;
            sources.machine = names->machine;
        }
        sources.productName = readFile("/sys/class/dmi/id/product_name");
        // A blank product name counts as missing, so boards described by a device tree are tried
        // next.
        if (trimmed(sources.productName).empty())
            sources.productName = readFile("/proc/device-tree/model");
        return fromSources(sources);
    }();
    return device;
}

namespace {
std::atomic<int> currentIdiom{Device::Pad};
}  // namespace

int Device::userInterfaceIdiom() {
    return currentIdiom.load();
}

void Device::setCurrentUserInterfaceIdiom(int idiom) {
    currentIdiom.store(idiom);
}

}  // namespace Platform
