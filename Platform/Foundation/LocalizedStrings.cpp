/*
 * Looks a key up in one strings file per language, in order, and returns the key itself when no
 * table has it. Each path goes through a process-wide cache behind a mutex: a hit returns the
 * shared table, a miss reads and parses the file and then stores the result. Missing and
 * unparsable files are stored as empty tables, so the search moves on to the next language and the
 * file is not read again until the cache is cleared.
 */
#include "Platform/Foundation/LocalizedStrings.h"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/StringsFile.h"

namespace Platform {
namespace {

// A strings table is a small resource; anything larger is not one.
constexpr std::streamsize kMaxTableBytes = 16 * 1024 * 1024;

struct TableCache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const StringsFile::Table>> tables;  // by file path
};

TableCache& cache() {
    static TableCache instance;
    return instance;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[8192];
    // The last, short read sets the stream's fail state but still delivers bytes, hence the gcount
    // test: 10000 bytes arrive as 8192, then 1808, and the next read gives 0 and ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Too much data gives an empty string, not nullopt, so loadTable passes it to the parser
        // instead of taking the file for a missing one.
        if (static_cast<std::streamsize>(bytes.size()) > kMaxTableBytes) return std::string();
    }
    return bytes;
}

std::shared_ptr<const StringsFile::Table> loadTable(const std::string& path) {
    auto table = std::make_shared<StringsFile::Table>();
    const auto bytes = readSmallFile(path);
    if (!bytes) return table;  // no translation in this language: not a fault
    std::string error;
    if (auto parsed = StringsFile::parse(*bytes, &error))
        *table = std::move(*parsed);
    else
        QRLLog("Cannot read the strings table %@: %@", path, error);
    return table;
}

std::shared_ptr<const StringsFile::Table> tableAt(const std::string& path) {
    auto& shared = cache();
    {
        const std::lock_guard<std::mutex> guard(shared.lock);
        if (auto found = shared.tables.find(path); found != shared.tables.end())
            return found->second;
    }
    auto table = loadTable(path);  // read outside the lock; a racing reader reads the same
    const std::lock_guard<std::mutex> guard(shared.lock);
    // If another thread stored this path meanwhile, emplace keeps that entry and returns it, so
    // both callers share one table.
    return shared.tables.emplace(path, std::move(table)).first->second;
}

}  // namespace

std::vector<std::string> LocalizedStrings::preferredLanguages() {
    const std::string identifier = Locale::currentIdentifier();
    if (identifier == "en_US_POSIX") return {"en"};
    std::vector<std::string> languages{identifier};
    const auto separator = identifier.find('_');
    if (separator != std::string::npos) {
        std::string dashed = identifier;
        dashed[separator] = '-';
        languages.push_back(dashed);
        // The bare language comes last, so a regional table wins over the general one.
        languages.push_back(identifier.substr(0, separator));
    }
    return languages;
}

std::string LocalizedStrings::localizedStringForKey(const Bundle& bundle, const std::string& key,
                                                    const std::string& table) {
    return localizedStringForKey(bundle.bundlePath(), key, table, preferredLanguages());
}

std::string LocalizedStrings::localizedStringForKey(const std::string& bundlePath,
                                                    const std::string& key,
                                                    const std::string& table,
                                                    const std::vector<std::string>& languages) {
    if (bundlePath.empty()) return key;
    const std::string file = (table.empty() ? std::string("Localizable") : table) + ".strings";
    std::vector<std::string> order = languages;
    for (const char* fallback : {"Base", "en"}) order.emplace_back(fallback);
    for (const auto& language : order) {
        // A "/" would turn the language into further path components and lead to another directory
        // than this bundle's own.
        if (language.empty() || language.find('/') != std::string::npos) continue;
        const auto strings = tableAt(bundlePath + "/" + language + ".lproj/" + file);
        // The search is per key: one missing from "de_DE" can still come from "de", "Base" or
        // "en".
        if (auto found = strings->find(key); found != strings->end()) return found->second;
    }
    return key;
}

std::string LocalizedStrings::pathOfBundleInMainBundle(const std::string& name) {
    return Bundle::mainBundle().bundlePath() + "/" + name + ".bundle";
}

void LocalizedStrings::clearCache() {
    auto& shared = cache();
    const std::lock_guard<std::mutex> guard(shared.lock);
    // Callers still holding a table keep it alive through their shared_ptr.
    shared.tables.clear();
}

}  // namespace Platform
