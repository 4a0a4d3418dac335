#include "QuorvelLib/Classes/QRLBackupInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Platform/Foundation/FileManager.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 2> kLogSuffixes = {"-wal", "-shm"};
/// Dates closer than this are the same date. A date carried over as seconds in floating point
/// (a database's copy takes its date that way) comes back a fraction of a microsecond off; a copy
/// must compare equal to what it was made from, or the next page start would restore it over
/// the engine's own files.
constexpr double kSameDateSeconds = 1e-6;

std::optional<double> fileDate(const std::string& path) {
    const auto attributes = Platform::FileManager::attributesOfItemAtPath(path);
    if (!attributes) return std::nullopt;
    return attributes->modificationDate.value_or(0.0);
}

/// Every file below `folder` (folders themselves left out), as paths relative to it.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A folder's date moves whenever the engine opens a database in it (its logs come and
        // go), so it says nothing about the data: only the files are compared.
        if (it->is_directory(ec)) continue;
        const fs::path& path = it->path();
        if (QRLBackupInfo::isDatabaseLog(path.parent_path().string(), path.filename().string()))
            continue;
        files.push_back(path.lexically_relative(folder).string());
    }
    return files;
}

}  // namespace

bool QRLBackupInfo::isDatabaseFile(const std::string& path) {
    static constexpr char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    char start[sizeof kHeader] = {};
    return in.read(start, sizeof start) && std::memcmp(start, kHeader, sizeof kHeader) == 0;
}

bool QRLBackupInfo::isDatabaseLog(const std::string& folder, const std::string& name) {
    return std::any_of(kLogSuffixes.begin(), kLogSuffixes.end(), [&](const char* suffix) {
        const std::size_t length = std::strlen(suffix);
        return name.size() > length && name.ends_with(suffix) &&
               isDatabaseFile(folder + "/" + name.substr(0, name.size() - length));
    });
}

std::optional<double> QRLBackupInfo::modificationDateOfItem(const std::string& path) {
    auto date = fileDate(path);
    if (date && isDatabaseFile(path)) {
        if (const auto logDate = fileDate(path + "-wal")) date = std::max(*date, *logDate);
    }
    return date;
}

bool QRLBackupInfo::file(const std::string& path, const std::string& isNewerThanFile) {
    const auto date = modificationDateOfItem(path);
    const auto otherDate = modificationDateOfItem(isNewerThanFile);
    if (!date) return false;
    if (!otherDate) return true;
    return *date > *otherDate + kSameDateSeconds;
}

bool QRLBackupInfo::item(const std::string& path, const std::string& isNewerThanItem) {
    if (path.empty() || !Platform::FileManager::fileExistsAtPath(path)) return false;
    bool isFolder = false;
    bool otherIsFolder = false;
    Platform::FileManager::fileExistsAtPath(path, &isFolder);
    const bool otherExists =
        Platform::FileManager::fileExistsAtPath(isNewerThanItem, &otherIsFolder);
    if (!(isFolder && otherExists && otherIsFolder)) return file(path, isNewerThanItem);
    const auto files = filesBelow(path);
    return std::any_of(files.begin(), files.end(), [&](const std::string& relative) {
        return file(path + "/" + relative, isNewerThanItem + "/" + relative);
    });
}
