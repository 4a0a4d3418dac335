/*
 * Takes the page's file commands, finds the file system each one is meant for and sends back the
 * answer. pluginInitialize() reads the settings and fills an ordered list of named file systems;
 * the order counts, because requestFileSystem() picks by position. For most commands urlArgument()
 * turns an argument into a QRLFilesystemURL, filesystemForURL() finds the file system of that
 * name, and the work is passed to it. Results go back directly through answer(), or through the
 * callback made by answering(), which may run later on another thread. The list has its own lock
 * and is handed out as a copy, so no file system is called while the lock is held.
 */
#include "Plugins/quorvel-plugin-file/QRLFile.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/CheckedFileManager.h"
#include "Platform/Foundation/ExcludeFromBackup.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Sandbox.h"
#include "Platform/Foundation/TextHelpers.h"
#include "Plugins/quorvel-plugin-file/QRLAssetLibraryFilesystem.h"
#include "Plugins/quorvel-plugin-file/QRLFilesystemURLProtocol.h"
#include "Plugins/quorvel-plugin-file/QRLLocalFilesystem.h"
#include "Plugins/quorvel-plugin-file/QRLRootFilesystem.h"
#include "QuorvelLib/Classes/QRLAssert.h"
#include "QuorvelLib/Classes/QRLBase64.h"
#include "QuorvelLib/Classes/QRLCommandDelegate.h"

using Platform::FileManager;

namespace {

// Used when the setting is absent or not text. The order here is also the order of registration,
// after temporary, persistent and assets-library.
constexpr const char* kDefaultExtraFileSystems =
    "library,library-nosync,documents,documents-nosync,cache,bundle,root";

// The process-wide reference to the file plugin, which the qrlfile protocol reaches it through.
struct FilePluginReference {
    std::mutex lock;
    // Weak, so this reference does not keep the plugin alive; filePlugin() gives null once the
    // plugin is gone.
    std::weak_ptr<QRLFile> plugin;
};

// A function-local static is created on first use, and only once even if several threads arrive
// together.
FilePluginReference& filePluginReference() {
    static FilePluginReference reference;
    return reference;
}

QRLPluginResult::Ptr withCode(QRLResultStatus status, std::int32_t code) {
    return QRLPluginResult::resultWithStatusMessageAsInt(status, code);
}

/// The directories the plugin makes for its file systems, made through the checked manager so
/// that they stay inside the sandbox.
bool createDirectories(const std::string& path, Platform::FileErrorOut error = nullptr) {
    return Platform::CheckedFileManager{}.createDirectory(path, true, error);
}

/// Whether a full path names its file system's root, however it is spelt ("", "/", "/a/..").
bool namesRoot(const std::string& fullPath) {
    // The query goes first, since it would otherwise count as part of the last component: "/?x"
    // must be seen as "/". Normalising then folds spellings such as "/a/.." into the root.
    const std::string path = QRLLocalFilesystem::normalizePath(
        QRLLocalFilesystem::stripQueryParametersFromPath(fullPath));
    return path.empty() || path == "/";
}

}  // namespace

std::shared_ptr<QRLFile> QRLFile::filePlugin() {
    FilePluginReference& reference = filePluginReference();
    std::lock_guard guard(reference.lock);
    return reference.plugin.lock();
}

// The keys are the action names commands arrive with, so a new action needs a row here as well as
// a method. The table is built on the first call and shared by all instances.
const QRLPlugin::ActionTable& QRLFile::actionTable() const {
    static const ActionTable table = {
        {"requestFileSystem", action(&QRLFile::requestFileSystem)},
        {"requestAllFileSystems", action(&QRLFile::requestAllFileSystems)},
        {"requestAllPaths", action(&QRLFile::requestAllPaths)},
        {"resolveLocalFileSystemURI", action(&QRLFile::resolveLocalFileSystemURI)},
        {"getFile", action(&QRLFile::getFile)},
        {"getDirectory", action(&QRLFile::getDirectory)},
        {"getParent", action(&QRLFile::getParent)},
        {"setMetadata", action(&QRLFile::setMetadata)},
        {"remove", action(&QRLFile::remove)},
        {"removeRecursively", action(&QRLFile::removeRecursively)},
        {"copyTo", action(&QRLFile::copyTo)},
        {"moveTo", action(&QRLFile::moveTo)},
        {"getFileMetadata", action(&QRLFile::getFileMetadata)},
        {"readEntries", action(&QRLFile::readEntries)},
        {"readAsText", action(&QRLFile::readAsText)},
        {"readAsDataURL", action(&QRLFile::readAsDataURL)},
        {"readAsArrayBuffer", action(&QRLFile::readAsArrayBuffer)},
        {"readAsBinaryString", action(&QRLFile::readAsBinaryString)},
        {"truncate", action(&QRLFile::truncate)},
        {"write", action(&QRLFile::write)},
        {"testFileExists", action(&QRLFile::testFileExists)},
        {"testDirectoryExists", action(&QRLFile::testDirectoryExists)},
        {"getFreeDiskSpace", action(&QRLFile::getFreeDiskSpace)},
        {"_getLocalFilesystemPath", action(&QRLFile::_getLocalFilesystemPath)},
    };
    return table;
}

// ---------------------------------------------------------------------------------------------
// Initialisation and the registry.

void QRLFile::pluginInitialize() {
    {
        FilePluginReference& reference = filePluginReference();
        std::lock_guard guard(reference.lock);
        // If no shared_ptr holds this object, the lock gives null and the reference stays empty;
        // registerExtraFileSystems() then falls back to this object itself.
        reference.plugin = std::static_pointer_cast<QRLFile>(weak_from_this().lock());
    }
    // Registered after the reference is set, because the protocol reaches the plugin through it.
    QRLFilesystemURLProtocol::registerClass();

    {
        std::lock_guard guard(fileSystemsLock_);
        // A second initialisation starts from an empty list; without this each file system would
        // be listed twice.
        fileSystems_.clear();
        fileSystems_.reserve(3);
    }

    const Platform::Sandbox& sandbox = Platform::Sandbox::current();
    appLibraryPath_ = sandbox.libraryDirectory() + "/files";
    appTempPath_ = FileManager::standardizingPath(sandbox.temporaryDirectory());
    rootDocsPath_ = sandbox.documentsDirectory();
    // Not registered as a root; getFreeDiskSpace() uses it to choose the volume it asks about.
    appDocsPath_ = rootDocsPath_ + "/files";

    const auto delegate = commandDelegate();
    const QRLValue settings = delegate ? delegate->settings() : QRLValue::object();
    // Values come back in lower case, so "Library" in the configuration matches "library" below.
    // The key is looked up exactly as passed, in lower case.
    auto setting = [&](const char* key, const char* fallback) {
        const auto it = settings.is_object() ? settings.find(key) : settings.end();
        return Platform::lowercaseString(it != settings.end() && it->is_string()
                                             ? it->get<std::string>()
                                             : std::string(fallback));
    };
    const std::string location = setting("iospersistentfilelocation", "compatibility");

    std::optional<Platform::PlatformError> error;
    // Temporary is registered first and persistent second, so they are types 0 and 1 of
    // requestFileSystem() when both folders can be made. A folder that cannot be made is logged
    // and skipped, and initialisation goes on.
    if (createDirectories(appTempPath_, &error)) {
        registerLocalFilesystem("temporary", appTempPath_);
    } else {
        QRLLog("Unable to create temporary directory: %@", error->description());
    }

    if (location == "library") {
        // Clears an error left by the temporary folder, so that the message below can only
        // describe this one.
        error.reset();
        if (createDirectories(appLibraryPath_, &error)) {
            registerLocalFilesystem("persistent", appLibraryPath_);
        } else {
            QRLLog("Unable to create library directory: %@", error->description());
        }
    } else if (location == "compatibility") {
        // Persistent then shares its root with the extra file system "documents". It is registered
        // earlier, which matters where fileSystemURLforLocalPath() has to choose between equals.
        registerLocalFilesystem("persistent", rootDocsPath_);
    } else {
        QRLAssert(false, kSourceName,
                  "File plugin configuration error: Please set iosPersistentFileLocation in "
                  "config.xml to one of "
                  "\"library\" (for new applications) or \"compatibility\" (for compatibility with "
                  "previous "
                  "versions)");
        // With another value neither persistent, assets-library nor the extra file systems are
        // registered; at most temporary is in the list.
        return;
    }

    registerFilesystem(std::make_shared<QRLAssetLibraryFilesystem>("assets-library"));
    registerExtraFileSystems(setting("iosextrafilesystems", kDefaultExtraFileSystems));
}

void QRLFile::registerLocalFilesystem(const std::string& name, const std::string& root) {
    // Roots are kept with their symbolic links resolved, as the paths of "file://" arguments are,
    // so the two compare as text.
    const std::string canonical = root.empty() ? root : FileManager::resolvingSymlinksInPath(root);
    // The machine's root shows the application only its bundle and its sandbox.
    if (name == "root" && canonical == "/") {
        registerFilesystem(std::make_shared<QRLRootFilesystem>(name, canonical));
        return;
    }
    registerFilesystem(std::make_shared<QRLLocalFilesystem>(name, canonical));
}

// Splits the setting at commas and registers each known name in the order given. Names must match
// exactly: "library,,cache" gives "library", an empty name and "cache", and the empty one is
// logged as unrecognised. A space next to a name has the same effect, as nothing is trimmed.
void QRLFile::registerExtraFileSystems(const std::string& setting) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const auto comma = setting.find(',', start);
        names.push_back(
            setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }

    const Platform::Sandbox& sandbox = Platform::Sandbox::current();
    const std::string library = sandbox.libraryDirectory();
    // A row has no effect until its name is listed in the setting. An identifier without a row is
    // logged and skipped.
    const std::vector<std::pair<std::string, std::string>> roots = {
        {"library", library},
        {"library-nosync", library + "/NoCloud"},
        {"documents", rootDocsPath_},
        {"documents-nosync", rootDocsPath_ + "/NoCloud"},
        {"cache", sandbox.cachesDirectory()},
        {"bundle", Platform::Bundle::mainBundle().bundlePath()},
        {"root", "/"},
    };
    auto rootOf = [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& [key, root] : roots) {
            if (key == name) return root;
        }
        return std::nullopt;
    };
    auto listed = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    // The no-sync folders are made and kept out of backups only when they are listed, and before
    // they are registered below. Both names have a row in the table, so rootOf() cannot come back
    // empty here.
    for (const char* noSync : {"library-nosync", "documents-nosync"}) {
        if (!listed(noSync)) continue;
        const std::string root = *rootOf(noSync);
        createDirectories(root);
        Platform::ExcludeFromBackup::setExcluded(root, true);
    }

    std::set<std::string> registered;
    for (const std::string& name : names) {
        // A repeated name is registered once, at its first position: "cache,bundle,cache" adds two
        // file systems.
        if (registered.count(name)) continue;
        const auto root = rootOf(name);
        if (!root) {
            QRLLog("Unrecognized extra filesystem identifier: %@", name);
            continue;
        }
        // Through the process-wide reference, which is this plugin once it is held as a shared
        // object.
        const auto plugin = filePlugin();
        (plugin ? *plugin : *this).registerLocalFilesystem(name, *root);
        registered.insert(name);
    }
}

void QRLFile::registerFilesystem(std::shared_ptr<QRLFileSystem> fileSystem) {
    // Null is ignored. Names are not compared here; if two file systems had the same name,
    // fileSystemByName() would find the earlier one.
    if (!fileSystem) return;
    // The command delegate offers no URL transformer, so native URLs are used as made.
    std::lock_guard guard(fileSystemsLock_);
    fileSystems_.push_back(std::move(fileSystem));
}

// Gives a copy taken under the lock. Callers can then loop over it and call into file systems
// without holding the lock, and the shared pointers keep those objects alive even if the list is
// cleared meanwhile.
std::vector<std::shared_ptr<QRLFileSystem>> QRLFile::fileSystems() const {
    std::lock_guard guard(fileSystemsLock_);
    return fileSystems_;
}

std::shared_ptr<QRLFileSystem> QRLFile::fileSystemByName(const std::string& fsName) const {
    for (const auto& fileSystem : fileSystems()) {
        if (fileSystem->name() == fsName) return fileSystem;
    }
    return nullptr;
}

// Null when the URL is absent, carries no file system name, or names one that is not registered.
// The actions build on this: a non-null result also proves that the optional URL holds a value, so
// they dereference it without another test.
std::shared_ptr<QRLFileSystem> QRLFile::filesystemForURL(
    const std::optional<QRLFilesystemURL>& localURL) const {
    if (!localURL || !localURL->fileSystemName()) return nullptr;
    return fileSystemByName(*localURL->fileSystemName());
}

// An argument that is missing or not text gives no URL, which filesystemForURL() turns into null,
// so the actions need only one check for both cases.
std::optional<QRLFilesystemURL> QRLFile::urlArgument(const QRLInvokedUrlCommand& command,
                                                     std::size_t index) {
    const auto text = command.textArgument(index);
    return text ? fileSystemURLforArg(*text) : std::nullopt;
}

std::optional<QRLFilesystemURL> QRLFile::fileSystemURLforArg(const std::string& urlArg) {
    if (urlArg.rfind("file://", 0) == 0) {
        const auto url = Platform::URL::URLWithString(urlArg);
        const auto path = url ? url->decodedPath() : std::nullopt;
        if (!path) return std::nullopt;
        return fileSystemURLforLocalPath(FileManager::resolvingSymlinksInPath(*path));
    }
    return QRLFilesystemURL(urlArg);
}

// Asks each file system that can map paths and keeps the shortest full path. For a file a.txt in
// the NoCloud folder of the documents folder, "documents" would offer "/NoCloud/a.txt" and
// "documents-nosync" "/a.txt", so the second is chosen. The comparison is strict, so when
// persistent and "documents" share a root and offer equal paths, persistent stays. Nothing is
// returned when no file system offers a URL.
std::optional<QRLFilesystemURL> QRLFile::fileSystemURLforLocalPath(const std::string& localPath) {
    std::optional<QRLFilesystemURL> found;
    for (const auto& fileSystem : fileSystems()) {
        if (!fileSystem->offersURLforFilesystemPath()) continue;
        auto candidate = fileSystem->URLforFilesystemPath(localPath);
        if (!candidate) continue;
        // The deepest root holds the shortest full path; among equals the earlier one stays.
        if (!found ||
            candidate->fullPath().value_or("").size() < found->fullPath().value_or("").size())
            found = std::move(candidate);
    }
    return found;
}

// The file system must both have the URL's name and be able to give paths. A URL without a name
// equals none of them and gives nothing.
std::optional<std::string> QRLFile::filesystemPathForURL(const QRLFilesystemURL& localURL) {
    for (const auto& fileSystem : fileSystems()) {
        if (fileSystem->name() == localURL.fileSystemName() &&
            fileSystem->offersFilesystemPathForURL())
            return fileSystem->filesystemPathForURL(localURL);
    }
    return std::nullopt;
}

std::optional<QRLValue> QRLFile::makeEntryForPath(const std::string& fullPath,
                                                  const std::string& fsName, bool isDir) {
    const auto fileSystem = fileSystemByName(fsName);
    if (!fileSystem) return std::nullopt;
    return fileSystem->makeEntryForPath(fullPath, isDir);
}

std::optional<QRLValue> QRLFile::makeEntryForLocalURL(const QRLFilesystemURL& localURL) {
    const auto fileSystem = filesystemForURL(localURL);
    return fileSystem ? fileSystem->makeEntryForLocalURL(localURL) : std::nullopt;
}

// Goes through the text form, so a file URL and a qrlfile URL are both resolved as page arguments
// are.
std::optional<QRLValue> QRLFile::makeEntryForURL(const Platform::URL& URL) {
    const auto localURL = fileSystemURLforArg(URL.absoluteString());
    return localURL ? makeEntryForLocalURL(*localURL) : std::nullopt;
}

// Maps the path to a URL first and builds the entry from its file system name and full path.
// bDirRequest is passed on as the kind of the entry; this method does not look at the disk to
// confirm it.
std::optional<QRLValue> QRLFile::getDirectoryEntry(const std::string& localPath, bool bDirRequest) {
    const auto localURL = fileSystemURLforLocalPath(localPath);
    if (!localURL || !localURL->fileSystemName()) return std::nullopt;
    return makeEntryForPath(localURL->fullPath().value_or(""), *localURL->fileSystemName(),
                            bDirRequest);
}

std::optional<std::string> QRLFile::getMimeTypeFromPath(const std::string& fullPath) {
    return QRLLocalFilesystem::getMimeTypeFromPath(fullPath);
}

// Absent when the free space cannot be told. The two callers treat that differently:
// requestFileSystem() lets the request through, getFreeDiskSpace() answers "0".
std::optional<std::uint64_t> QRLFile::checkFreeDiskSpace(const std::string& appPath) {
    return FileManager::freeSpaceOfVolumeAtPath(appPath);
}

// ---------------------------------------------------------------------------------------------
// Answers.

QRLFileSystem::ResultCallback QRLFile::answering(const QRLInvokedUrlCommand& command) {
    // A file system may finish later, on another thread; the completion keeps the plugin and
    // its delegate, as every background answer does, so the answer is never lost meanwhile.
    return [self = weak_from_this().lock(), delegate = commandDelegate(),
            callbackId = command.callbackId()](QRLPluginResult::Ptr result) {
        // Without a delegate the result is dropped. The callback id was copied when the callback
        // was made, so the command itself need not exist any more.
        if (delegate) delegate->sendPluginResult(std::move(result), callbackId);
    };
}

// The common answer when the URL argument leads to no file system: status ERROR with ENCODING_ERR.
// Reading as text is an exception and answers IO_ERROR with NOT_FOUND_ERR.
void QRLFile::sendUnresolvable(const QRLInvokedUrlCommand& command) {
    answer(command, withCode(QRLResultStatus::ERROR, ENCODING_ERR));
}

// ---------------------------------------------------------------------------------------------
// File systems and entries.

void QRLFile::requestFileSystem(const QRLInvokedUrlCommand& command) {
    const std::int64_t type = command.integerArgument(0).value_or(0);
    const std::uint64_t size = command.unsignedArgument(1).value_or(0);
    // The range check and the indexing below use this one copy, so a change to the list in between
    // cannot make the index invalid. The type is a position: with 3 file systems, 0 to 2 are
    // valid.
    const auto registered = fileSystems();
    if (type < 0 || type >= static_cast<std::int64_t>(registered.size())) {
        QRLLog("No filesystem of type requested");
        return answer(command, withCode(QRLResultStatus::ERROR, NOT_FOUND_ERR));
    }
    // Refuses only when the free space is known and smaller than asked: with 500 bytes free, 500
    // passes and 501 gives QUOTA_EXCEEDED_ERR. A missing size counts as 0 and always passes. The
    // documents volume is measured whichever type was asked for.
    const auto freeSpace = checkFreeDiskSpace(rootDocsPath_);
    if (freeSpace && *freeSpace < size)
        return answer(command, withCode(QRLResultStatus::IO_ERROR, QUOTA_EXCEEDED_ERR));

    const auto& fileSystem = registered[static_cast<std::size_t>(type)];
    QRLValue info = QRLValue::object();
    info["name"] = fileSystem->name();
    info["root"] = fileSystem->makeEntryForPath("/", true);
    answer(command, QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                         std::move(info)));
}

void QRLFile::requestAllFileSystems(const QRLInvokedUrlCommand& command) {
    // An entry's position here is the type number requestFileSystem() takes, as both walk the same
    // list in the same order.
    QRLValue roots = QRLValue::array();
    for (const auto& fileSystem : fileSystems())
        roots.push_back(fileSystem->makeEntryForPath("/", true));
    answer(command,
           QRLPluginResult::resultWithStatusMessageAsArray(QRLResultStatus::OK, std::move(roots)));
}

void QRLFile::requestAllPaths(const QRLInvokedUrlCommand& command) {
    const Platform::Sandbox& sandbox = Platform::Sandbox::current();
    const std::string library = sandbox.libraryDirectory();
    const std::string cloud = library + "/Cloud";
    const std::string noCloud = library + "/NoCloud";
    // Both folders are made before their URLs are given out, whether or not the no-sync file
    // systems are listed in the settings. The URLs are answered even if a folder could not be
    // made.
    createDirectories(cloud);
    createDirectories(noCloud);
    Platform::ExcludeFromBackup::setExcluded(noCloud, true);

    auto url = [](const std::string& path) {
        return Platform::URL::fileURLWithPath(path).absoluteString();
    };
    // The storage folder is the parent of the library folder: "/app/Library" gives "/app". With
    // the only slash at the front, or none, cutting would leave no usable path, so "/" is given.
    const std::size_t slash = library.rfind('/');
    QRLValue paths = QRLValue::object();
    paths["applicationDirectory"] = url(Platform::Bundle::mainBundle().bundlePath());
    paths["applicationStorageDirectory"] =
        url(slash == 0 || slash == std::string::npos ? "/" : library.substr(0, slash));
    paths["dataDirectory"] = url(noCloud);
    paths["syncedDataDirectory"] = url(cloud);
    paths["documentsDirectory"] = url(sandbox.documentsDirectory());
    paths["cacheDirectory"] = url(sandbox.cachesDirectory());
    paths["tempDirectory"] = url(sandbox.temporaryDirectory());
    answer(command, QRLPluginResult::resultWithStatusMessageAsDictionary(QRLResultStatus::OK,
                                                                         std::move(paths)));
}

void QRLFile::resolveLocalFileSystemURI(const QRLInvokedUrlCommand& command) {
    const auto text = command.textArgument(0);
    // Decoding and then encoding again brings both spellings to one form: "a b" and "a%20b" each
    // end as "a%20b". Text that cannot be decoded is answered as unresolvable.
    const auto decoded = text ? Platform::removePercentEscapes(*text) : std::nullopt;
    if (!decoded) return sendUnresolvable(command);
    const auto localURL = fileSystemURLforArg(Platform::addPercentEscapes(*decoded));
    const auto fileSystem = filesystemForURL(localURL);
    if (!fileSystem) return sendUnresolvable(command);
    answer(command, fileSystem->entryForLocalURI(*localURL));
}

void QRLFile::getFile(const QRLInvokedUrlCommand& command) {
    const auto baseURI = urlArgument(command, 0);
    const auto fileSystem = filesystemForURL(baseURI);
    // The URL is checked before the path, so a command with both wrong gets status ERROR; a bad
    // path alone gets IO_ERROR. Both carry ENCODING_ERR.
    if (!fileSystem) return sendUnresolvable(command);
    const auto requestedPath = command.textArgument(1);
    if (!requestedPath) return answer(command, withCode(QRLResultStatus::IO_ERROR, ENCODING_ERR));
    const QRLValue options = command.argumentAtIndex(2, QRLValue());
    answer(command, fileSystem->getFileForURL(*baseURI, *requestedPath, options));
}

// Runs getFile() with "getDir" set in the options, so files and directories share one way through
// the file system. The other options are kept, and missing or non-dictionary options start as an
// empty object. The arguments are copied and filled up with nulls to three so that index 2 exists,
// and the callback id is carried over so the answer reaches the original caller.
void QRLFile::getDirectory(const QRLInvokedUrlCommand& command) {
    QRLValue options =
        command.argumentAtIndex(2, QRLValue::object(), QRLInvokedUrlCommand::Kind::Dictionary);
    options["getDir"] = 1;
    QRLValue arguments = command.arguments();
    while (arguments.size() < 3) arguments.push_back(nullptr);
    arguments[2] = std::move(options);
    getFile(QRLInvokedUrlCommand(std::move(arguments), command.callbackId(), command.className(),
                                 command.methodName()));
}

void QRLFile::getParent(const QRLInvokedUrlCommand& command) {
    const auto localURI = urlArgument(command, 0);
    const auto fileSystem = filesystemForURL(localURI);
    if (!fileSystem) return sendUnresolvable(command);
    answer(command, fileSystem->getParentForURL(*localURI));
}

void QRLFile::setMetadata(const QRLInvokedUrlCommand& command) {
    const auto localURI = urlArgument(command, 0);
    const auto fileSystem = filesystemForURL(localURI);
    if (!fileSystem) return sendUnresolvable(command);
    answer(command,
           fileSystem->setMetadataForURL(*localURI, command.argumentAtIndex(1, QRLValue())));
}

// Tells whether removing this URL would take away the root of any registered file system, also
// when it is reached through a different one. With "documents-nosync" rooted at
// "/app/Documents/NoCloud", the path "/NoCloud" of "documents" leads to that same folder and gives
// true. A URL that cannot be turned into a path gives false, which leaves the answer to the
// caller's later steps.
bool QRLFile::removalTakesAFileSystemRoot(const std::optional<QRLFilesystemURL>& localURL) const {
    if (!localURL || !localURL->fullPath()) return false;
    if (namesRoot(*localURL->fullPath())) return true;
    const auto fileSystem = filesystemForURL(localURL);
    if (!fileSystem || !fileSystem->offersFilesystemPathForURL()) return false;
    const auto path = fileSystem->filesystemPathForURL(*localURL);
    if (!path || path->empty()) return false;
    // Removal takes the item itself, a link included: its folder resolved, its own name not.
    const std::string trimmed =
        path->size() > 1 && path->back() == '/' ? path->substr(0, path->size() - 1) : *path;
    // Splits the path into folder and name: "/app/tmp/link" gives "/app/tmp" and "link". Only the
    // folder is resolved below, because resolving a link would compare its target instead of the
    // link being removed.
    const auto slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const auto folder = Platform::CheckedFileManager::resolvedPath(
        slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash)));
    // An unresolvable folder is not treated as a root; the file system's own removal then gives
    // the answer.
    if (!folder) return false;
    std::string item = *folder == "/" ? "/" + name : *folder + "/" + name;
    // These two names do not stand for an item of their own, so here the whole path has to be
    // resolved before it can be compared.
    if (name == "." || name == "..")
        item = Platform::CheckedFileManager::resolvedPath(item).value_or(item);
    for (const auto& other : fileSystems()) {
        if (!other->offersFilesystemPathForURL()) continue;
        // Each file system is asked for its root by way of the URL of its top folder, and the
        // result is resolved so that both sides of the comparison are free of links. For the
        // prefix test below, "/app" contains "/app/Documents" because a slash follows it, while
        // "/app/Doc" does not, as the next character is "u".
        const auto rootPath = other->filesystemPathForURL(
            QRLFilesystemURL("qrlfile://localhost/" + other->name() + "/"));
        const auto root =
            rootPath ? Platform::CheckedFileManager::resolvedPath(*rootPath) : std::nullopt;
        if (!root) continue;
        // The root itself, or a folder it lies in.
        if (*root == item || item == "/" ||
            (root->size() > item.size() && root->compare(0, item.size(), item) == 0 &&
             (*root)[item.size()] == '/'))
            return true;
    }
    return false;
}

void QRLFile::remove(const QRLInvokedUrlCommand& command) {
    const auto localURI = urlArgument(command, 0);
    // The root of a file system is never removed, by whichever file system names it.
    if (removalTakesAFileSystemRoot(localURI))
        return answer(command, withCode(QRLResultStatus::IO_ERROR, NO_MODIFICATION_ALLOWED_ERR));
    // Looked up only after the root check, which also handles URLs without a file system and lets
    // them through to the answer below.
    const auto fileSystem = filesystemForURL(localURI);
    if (!fileSystem) return sendUnresolvable(command);
    answer(command, fileSystem->removeFileAtURL(*localURI));
}

void QRLFile::removeRecursively(const QRLInvokedUrlCommand& command) {
    const auto localURI = urlArgument(command, 0);
    // The same check as in remove(), and more is at stake: a folder that merely contains a root
    // would take that root with it.
    if (removalTakesAFileSystemRoot(localURI))
        return answer(command, withCode(QRLResultStatus::IO_ERROR, NO_MODIFICATION_ALLOWED_ERR));
    const auto fileSystem = filesystemForURL(localURI);
    if (!fileSystem) return sendUnresolvable(command);
    answer(command, fileSystem->recursiveRemoveFileAtURL(*localURI));
}

void QRLFile::copyTo(const QRLInvokedUrlCommand& command) {
    doCopyMove(command, true);
}

void QRLFile::moveTo(const QRLInvokedUrlCommand& command) {
    doCopyMove(command, false);
}

// Arguments are the source, the destination folder and an optional new name. The destination's
// file system does the work and gets the source's file system along with it, so the two may
// differ.
void QRLFile::doCopyMove(const QRLInvokedUrlCommand& command, bool isCopy) {
    // Missing arguments are answered with NOT_FOUND_ERR; arguments that are present but lead to no
    // file system get ENCODING_ERR further down.
    if (!command.argumentAtIndex(0) || !command.argumentAtIndex(1))
        return answer(command, withCode(QRLResultStatus::IO_ERROR, NOT_FOUND_ERR));
    const auto srcURL = urlArgument(command, 0);
    const auto destURL = urlArgument(command, 1);
    const auto srcFs = filesystemForURL(srcURL);
    const auto destFs = filesystemForURL(destURL);
    if (!srcFs || !destFs) return sendUnresolvable(command);

    std::optional<std::string> newName;
    // Only a missing third argument takes the name from the source, so "/a/b.txt" keeps "b.txt". A
    // third argument that is present but not text leaves newName empty and is refused below.
    if (command.arguments().size() < 3) {
        newName = srcURL->url() ? srcURL->url()->lastPathComponent() : std::string();
    } else {
        newName = command.textArgument(2);
    }
    // No name may hold ":", nor a NUL, which would end the path early.
    if (!newName || newName->find_first_of(std::string(":\0", 2)) != std::string::npos)
        return answer(command, withCode(QRLResultStatus::IO_ERROR, ENCODING_ERR));

    destFs->copyFileToURL(*destURL, *newName, srcFs, *srcURL, isCopy, answering(command));
}

void QRLFile::getFileMetadata(const QRLInvokedUrlCommand& command) {
    const auto localURI = urlArgument(command, 0);
    const auto fileSystem = filesystemForURL(localURI);
    if (!fileSystem) return sendUnresolvable(command);
    // The answer goes out when the file system calls back, which for the photo library can be
    // after this method has returned.
    fileSystem->getFileMetadataForURL(*localURI, answering(command));
}

void QRLFile::readEntries(const QRLInvokedUrlCommand& command) {
    const auto localURI = urlArgument(command, 0);
    const auto fileSystem = filesystemForURL(localURI);
    if (!fileSystem) return sendUnresolvable(command);
    answer(command, fileSystem->readEntriesAtURL(*localURI));
}

// ---------------------------------------------------------------------------------------------
// Reading and writing contents, on the background runner.

void QRLFile::readAsText(const QRLInvokedUrlCommand& command) {
    readAs(command, ReadKind::Text);
}

void QRLFile::readAsDataURL(const QRLInvokedUrlCommand& command) {
    readAs(command, ReadKind::DataURL);
}

void QRLFile::readAsArrayBuffer(const QRLInvokedUrlCommand& command) {
    readAs(command, ReadKind::ArrayBuffer);
}

void QRLFile::readAsBinaryString(const QRLInvokedUrlCommand& command) {
    readAs(command, ReadKind::BinaryString);
}

// Shared by the four read actions, which differ in where the range sits and in how the bytes are
// packed. The URL and arguments are resolved on the calling thread, the file is read on the
// background runner, and the packed result goes out through the callback from answering().
void QRLFile::readAs(const QRLInvokedUrlCommand& command, ReadKind kind) {
    const auto localURI = urlArgument(command, 0);
    const auto fileSystem = filesystemForURL(localURI);
    // Text reads carry the encoding at index 1, which moves start and end from 1 and 2 to 2 and 3.
    // A missing bound counts as 0.
    const std::size_t startIndex = kind == ReadKind::Text ? 2 : 1;
    const std::int64_t start = command.integerArgument(startIndex).value_or(0);
    const std::int64_t end = command.integerArgument(startIndex + 1).value_or(0);

    if (kind == ReadKind::Text) {
        if (!fileSystem) return answer(command, withCode(QRLResultStatus::IO_ERROR, NOT_FOUND_ERR));
        const auto encoding = command.textArgument(1);
        if (!encoding || Platform::lowercaseString(*encoding) != "utf-8") {
            QRLLog("Only UTF-8 encodings are currently supported by readAsText");
            return answer(command, withCode(QRLResultStatus::IO_ERROR, ENCODING_ERR));
        }
    } else if (!fileSystem) {
        return sendUnresolvable(command);
    }

    // The closure holds the file system and a copy of the URL, because the command may be gone
    // when it runs. Dereferencing localURI is sound here, since a missing URL has already ended in
    // a null file system and a return above.
    runInBackground([fileSystem, localURI = *localURI, start, end, kind,
                     done = answering(command)](QRLCommandDelegate&) {
        fileSystem->readFileAtURL(
            localURI, start, end,
            [kind, done](std::optional<QRLData> data, std::optional<std::string> mimeType,
                         int error) {
                QRLPluginResult::Ptr result;
                // Absent data is the sign of failure, and only then is the error code used. An
                // empty file is present data of size 0 and is answered with OK.
                if (!data) {
                    result = withCode(QRLResultStatus::IO_ERROR, error);
                } else if (kind == ReadKind::Text) {
                    const std::string_view bytes(reinterpret_cast<const char*>(data->data()),
                                                 data->size());
                    // Checks just the bytes that were read, so a range that cuts through a
                    // character fails: "é" is the bytes C3 A9, and C3 alone is not valid UTF-8.
                    result = Platform::isValidUtf8(bytes)
                                 ? QRLPluginResult::resultWithStatusMessageAsString(
                                       QRLResultStatus::OK, std::string(bytes))
                                 : withCode(QRLResultStatus::IO_ERROR, ENCODING_ERR);
                } else if (kind == ReadKind::DataURL) {
                    result = QRLPluginResult::resultWithStatusMessageAsString(
                        QRLResultStatus::OK,
                        QRLFormat("data:%@;base64,%@", mimeType, qrl_base64EncodedString(*data)));
                } else if (kind == ReadKind::ArrayBuffer) {
                    result = QRLPluginResult::resultWithStatusMessageAsArrayBuffer(
                        QRLResultStatus::OK, std::move(*data));
                } else {
                    // Each byte becomes the character of the same number, so the page can read the
                    // bytes back as codes 0 to 255. Byte E9 becomes U+00E9, which takes the two
                    // bytes C3 A9 in the answer's text.
                    result = QRLPluginResult::resultWithStatusMessageAsString(
                        QRLResultStatus::OK, Platform::latin1ToUtf8(*data));
                }
                data.reset();  // the bytes go before the answer's text is made
                done(std::move(result));
            });
    });
}

void QRLFile::write(const QRLInvokedUrlCommand& command) {
    // The background work runs while this plugin is kept alive for it, so it may use `this`.
    auto shared = std::make_shared<const QRLInvokedUrlCommand>(command);
    // The command is copied into a shared object because the caller's reference need not outlive
    // this call. Here the URL is resolved on the background thread too, unlike in readAs(), so the
    // list of file systems is read from there and needs its lock.
    answerInBackground(command, [this, shared]() -> QRLPluginResult::Ptr {
        const QRLInvokedUrlCommand& command = *shared;
        const auto localURI = urlArgument(command, 0);
        const auto fileSystem = filesystemForURL(localURI);
        if (!fileSystem) return withCode(QRLResultStatus::ERROR, ENCODING_ERR);

        const std::int64_t position = command.integerArgument(2).value_or(0);
        // Writing at a position is done in two steps, a cut and then an append, so their order
        // matters and whatever lay behind the position is lost: a file of 10 bytes written at 4
        // with 3 bytes ends with 7. The answer sent is that of the write.
        fileSystem->truncateFileAtURL(*localURI, static_cast<std::uint64_t>(position));

        // Text is tried first and binary data second; an argument that is neither ends in the
        // error at the bottom.
        if (auto textData = command.textArgument(1)) {
            // Text that is not valid UTF-8 is written with U+FFFD for each bad sequence.
            if (!Platform::isValidUtf8(*textData)) textData = Platform::validUtf8(*textData);
            // A view of textData's bytes, not a copy, so textData has to stay unchanged until the
            // write returns.
            const std::span<const std::uint8_t> bytes(
                reinterpret_cast<const std::uint8_t*>(textData->data()), textData->size());
            return fileSystem->writeToFileAtURL(*localURI, bytes, true);
        }
        if (const QRLData* bytes = command.dataArgument(1))
            return fileSystem->writeToFileAtURL(*localURI, *bytes, true);
        return QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::ERROR,
                                                                "Invalid parameter type");
    });
}

void QRLFile::truncate(const QRLInvokedUrlCommand& command) {
    const auto localURI = urlArgument(command, 0);
    const auto fileSystem = filesystemForURL(localURI);
    if (!fileSystem) return sendUnresolvable(command);
    // A missing size counts as 0. The command is answered with whatever the file system returns,
    // so a read-only one refuses here with its own code.
    answer(command,
           fileSystem->truncateFileAtURL(*localURI, command.unsignedArgument(1).value_or(0)));
}

// ---------------------------------------------------------------------------------------------
// Local paths and space.

void QRLFile::testFileExists(const QRLInvokedUrlCommand& command) {
    // The argument is used as a plain local path, not as a URL, and is not matched against the
    // registered file systems. A missing path counts as not existing, and the status is OK in both
    // cases.
    const auto path = command.textArgument(0);
    const bool exists = path && FileManager::fileExistsAtPath(*path);
    answer(command,
           QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::OK, exists ? 1 : 0));
}

void QRLFile::testDirectoryExists(const QRLInvokedUrlCommand& command) {
    const auto path = command.textArgument(0);
    // Starts as false so that a path that does not exist cannot pass for a directory. An existing
    // plain file answers 0 here but 1 in testFileExists().
    bool isDirectory = false;
    const bool exists = path && FileManager::fileExistsAtPath(*path, &isDirectory) && isDirectory;
    answer(command,
           QRLPluginResult::resultWithStatusMessageAsInt(QRLResultStatus::OK, exists ? 1 : 0));
}

void QRLFile::getFreeDiskSpace(const QRLInvokedUrlCommand& command) {
    // The number is sent as decimal text, and "0" stands for both a full volume and one whose free
    // space cannot be told.
    const auto freeSpace = checkFreeDiskSpace(appDocsPath_);
    const std::string text = freeSpace ? QRLFormat("%qu", *freeSpace) : std::string("0");
    answer(command, QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, text));
}

// The reverse of fileSystemURLforLocalPath(). It answers with an error when the argument gives no
// URL, the name is not registered or the file system offers no paths; whether the file exists is
// not checked here.
void QRLFile::_getLocalFilesystemPath(const QRLInvokedUrlCommand& command) {
    const auto localURL = urlArgument(command, 0);
    const auto path = localURL ? filesystemPathForURL(*localURL) : std::nullopt;
    if (!path) {
        return answer(command, QRLPluginResult::resultWithStatusMessageAsString(
                                   QRLResultStatus::ERROR, "Cannot resolve URL to a file"));
    }
    answer(command, QRLPluginResult::resultWithStatusMessageAsString(QRLResultStatus::OK, *path));
}
