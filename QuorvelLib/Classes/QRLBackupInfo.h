#pragma once
// One pair of files (or folders) the web-storage backup keeps in step: the one the web engine
// uses and its copy. The dates decide which way a copy goes: the newer side wins.
//
// A database file (one that starts with the SQLite header) counts as one item together with the
// "-wal" and "-shm" logs beside it: while the engine has it open its writes sit in the "-wal" and
// the main file keeps its old date, so the item's date is the later of the two. The logs are
// never compared on their own.
//
// Threads: every operation only reads the file system and may run on any thread.
#include <optional>
#include <string>

class QRLBackupInfo {
  public:
    QRLBackupInfo() = default;
    QRLBackupInfo(std::string original, std::string backup, std::string label)
        : original(std::move(original)), backup(std::move(backup)), label(std::move(label)) {}

    /// True when the file at `path` is newer than the one at `isNewerThanFile`: false when
    /// neither exists or `path` does not, true when only `path` exists, otherwise whether its
    /// date is strictly later.
    static bool file(const std::string& path, const std::string& isNewerThanFile);
    /// The same for items: false when `path` does not exist; for two folders, true when any
    /// file below `path` is newer than the file at the same place below `isNewerThanItem`;
    /// otherwise the comparison of the two files.
    static bool item(const std::string& path, const std::string& isNewerThanItem);

    /// The original has changed since it was last copied.
    bool shouldBackup() const { return item(original, backup); }
    /// The copy is newer than what the engine has.
    bool shouldRestore() const { return item(backup, original); }

    /// The modification date (seconds since 1970) of the item at `path`, a database's "-wal"
    /// included; absent when nothing is there.
    static std::optional<double> modificationDateOfItem(const std::string& path);
    /// Whether the regular file at `path` starts with the SQLite header.
    static bool isDatabaseFile(const std::string& path);
    /// Whether the entry `name` in `folder` is a "-wal" or "-shm" log of a database beside it.
    static bool isDatabaseLog(const std::string& folder, const std::string& name);

    std::string original;  // the file or folder the web engine uses
    std::string backup;    // its copy
    std::string label;     // for log lines and results
};
