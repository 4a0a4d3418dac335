/*
 * Marks paths as excluded from backup through an extended attribute, with a text record as the
 * second store. Setting resolves links, checks the sandbox, tries the attribute and turns to the
 * record when attributes are unsupported; clearing updates the record as well. Reading accepts
 * either store, so a flag left behind in one of them still counts. A record change reads the whole
 * file into a set, alters it and replaces the file, all under one process-wide lock.
 */
#include "Platform/Foundation/ExcludeFromBackup.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/QRLFormat.h"
#include "Platform/Foundation/Sandbox.h"

namespace Platform {
namespace {

// While true, setting and reading both skip the attribute calls and use the record alone. It is
// atomic because one thread may change it while others read it.
std::atomic<bool> gAttributesUnsupported{false};

// Serialises every read-modify-write of the record within the process.
std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

// The path the flag belongs to: links followed, as the attribute follows them.
std::string canonicalPath(const std::string& path) {
    return CheckedFileManager::resolvedPath(path).value_or(path);
}

std::optional<std::string> recordPath() {
    if (!Sandbox::isInstalled()) return std::nullopt;
    return Sandbox::current().libraryDirectory() + "/" + ExcludeFromBackup::kRecordName;
}

// One line per path; a backslash and a line break inside a path are escaped.
std::string escapeLine(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Doubling the backslash keeps a path that holds a backslash followed by the letter n
        // distinct from one that holds a line break.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapeLine(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Each pair is consumed whole: the stored characters \\n give a backslash and a plain n,
        // while \n gives a line break. A lone backslash at the end of a line is kept.
        if (line[i] == '\\' && i + 1 < line.size()) {
            out += line[i + 1] == 'n' ? '\n' : line[i + 1];
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

// A missing record reads as an empty set, so the first flag needs no special case.
std::set<std::string> readRecord(const std::string& file) {
    std::set<std::string> paths;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) paths.insert(unescapeLine(line));
    }
    return paths;
}

// Replaces the record in one step, so a reader never sees half of it.
bool writeRecord(const std::string& file, const std::set<std::string>& paths, std::string* error) {
    std::string text;
    for (const auto& p : paths) text += escapeLine(p) + '\n';
    std::optional<PlatformError> failure;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (CheckedFileManager().writeDataAtomically(file, {bytes, text.size()}, &failure)) return true;
    if (error) {
        *error = QRLFormat("Unable to replace the backup record %@: %@", file,
                           failure ? failure->localizedDescription() : std::string());
    }
    return false;
}

bool updateRecord(const std::string& path, bool excluded, std::string* error) {
    const auto file = recordPath();
    if (!file) {
        if (!excluded) return true;  // without a sandbox there is no record to clear
        if (error) *error = "No sandbox to keep the backup record in";
        return false;
    }
    // Held from the read to the replacement; otherwise two threads could start from the same
    // contents and the later write would drop the other's change.
    std::lock_guard lock(recordLock());
    std::set<std::string> paths = readRecord(*file);
    // insert and erase tell whether the set really changed, so marking a path twice, or clearing
    // one that is not listed, writes nothing.
    const bool changed = excluded ? paths.insert(path).second : paths.erase(path) > 0;
    return !changed || writeRecord(*file, paths, error);
}

bool recordHolds(const std::string& path) {
    const auto file = recordPath();
    if (!file) return false;
    std::lock_guard lock(recordLock());
    return readRecord(*file).count(path) > 0;
}

}  // namespace

bool ExcludeFromBackup::setExcluded(const std::string& path, bool excluded, std::string* error) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        if (error) *error = QRLFormat("The file %@ does not exist", path);
        return false;
    }
    const CheckedFileManager files;
    const std::string target = canonicalPath(path);
    // The resolved target is checked, so a link inside the sandbox that leads outside is judged by
    // where it leads. Messages keep the path the caller gave.
    if (!files.mayWriteAtPath(target)) {
        if (error) *error = QRLFormat("The file %@ lies outside the application's sandbox", path);
        return false;
    }
    // Starting as Unsupported sends the call to the record below when the attribute step is
    // skipped.
    auto outcome = CheckedFileManager::AttributeResult::Unsupported;
    std::optional<PlatformError> failure;
    if (!gAttributesUnsupported) {
        const auto value = excluded ? std::optional<std::string>(kAttributeValue) : std::nullopt;
        outcome = files.setExtendedAttribute(target, kAttributeName, value, &failure);
    }
    if (outcome == CheckedFileManager::AttributeResult::Failed) {
        if (error) {
            *error = QRLFormat("Unable to set the attribute %s on %@: %@", kAttributeName, path,
                               failure ? failure->localizedDescription() : std::string());
        }
        return false;
    }
    // A path that moved to another file system may still be in the record: clearing always
    // updates it; setting only when the attribute could not be written.
    if (outcome == CheckedFileManager::AttributeResult::Unsupported || !excluded)
        return updateRecord(target, excluded, error);
    return true;
}

bool ExcludeFromBackup::isExcluded(const std::string& path) {
    const std::string target = canonicalPath(path);
    if (!gAttributesUnsupported) {
        char value[16] = {};
        // At most 15 bytes are read, enough for the five of "false"; a longer value makes the call
        // fail and leaves the answer to the record. getxattr adds no terminator, hence the string
        // built from the returned length.
        const ssize_t length = ::getxattr(target.c_str(), kAttributeName, value, sizeof value - 1);
        if (length >= 0 && std::string(value, static_cast<std::size_t>(length)) == kAttributeValue)
            return true;
    }
    return recordHolds(target);
}

void ExcludeFromBackup::setAttributesUnsupportedForTesting(bool unsupported) {
    gAttributesUnsupported = unsupported;
}

}  // namespace Platform
