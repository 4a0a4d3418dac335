/*
 * Tries file changes against a temporary sandbox seeded with links and dot segments that lead out
 * of it, and checks both the reported error number and what is on disk. A Scene builds that layout
 * and can confirm that the surroundings are unchanged. The first test runs a table of paths
 * against a table of operations; the later ones follow single behaviours in depth, such as open
 * writers, moves, numbered names, copies and extra roots. Results are read back with plain
 * filesystem calls, so the checks do not rely on the manager under test.
 */
#include "Platform/Foundation/CheckedFileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "Platform/Testing/TemporarySandbox.h"
#include "support/FileContents.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

using Platform::CheckedFileManager;
namespace fs = std::filesystem;
using Mode = CheckedFileManager::OpenMode;

// The span borrows the string's storage. A literal passed here becomes a temporary string that
// lives until the end of the full expression, so use the result inside the same call and do not
// store it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every name below `folder`, relative to it.
std::set<std::string> treeOf(const std::string& folder) {
    std::set<std::string> names;
    // The iterator does not follow directory links by default, so a link to a folder counts as one
    // name and its target's contents stay out of the set.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

// A sandbox with links that lead out of it, and a folder standing for the rest of the machine.
struct Scene {
    // Documents gets four links: `out` to an outside file, `outdir` to an outside folder,
    // `dangling` to an outside name that does not exist, and `in` to a file beside it. The tests
    // rely on these names and on the exact file contents.
    Scene() {
        writeFile(outside.path() + "/target.txt", "outside");
        fs::create_directory(docs() + "/sub");
        writeFile(docs() + "/real.txt", "inside");
        fs::create_symlink(outside.path() + "/target.txt", docs() + "/out");
        fs::create_directory_symlink(outside.path(), docs() + "/outdir");
        // Writing through this link would create `missing` in the outside folder, which the exact
        // listing in expectOutsideUntouched would reveal.
        fs::create_symlink(outside.path() + "/missing", docs() + "/dangling");
        fs::create_symlink(docs() + "/real.txt", docs() + "/in");
        // This lands beside the sandbox root, where the table's "../../outsider.txt" leads from
        // Documents.
        writeFile(sandbox.root() + "/../outsider.txt", "outside");
    }
    std::string docs() { return sandbox.sandbox().documentsDirectory(); }
    // Nothing outside the sandbox was made, changed or removed.
    void expectOutsideUntouched(const std::string& context) const {
        // The listing must match exactly, so a test that adds its own files to `outside` cannot
        // call this.
        EXPECT_EQ(treeOf(outside.path()), std::set<std::string>{"target.txt"}) << context;
        EXPECT_EQ(readFile(outside.path() + "/target.txt"), "outside") << context;
        const std::string base = fs::path(sandbox.root()).parent_path().string();
        EXPECT_EQ(readFile(base + "/outsider.txt"), "outside") << context;
        // `new` is the name that "../../new" would create if dot segments were followed out.
        EXPECT_FALSE(fs::exists(base + "/new")) << context;
    }

    // Members are built in this order and destroyed in reverse, so the sandbox is in place before
    // the manager is built and outlives it.
    Platform::Testing::TemporarySandbox sandbox;
    Platform::Testing::TemporaryDirectory outside;
    CheckedFileManager files;
};

TEST(CheckedFileManagerTest, LinksAndDotSegmentsNeverLeadAChangeOutOfTheSandbox) {
    // Paths are relative to Documents; "fresh" names what is made or written, "existing" what
    // is removed or moved. Each entry is the expected file error number, 0 for success.
    struct Case {
        const char* what;
        std::string fresh, existing;
        // These six follow the order of the operations table and of the `expected` array in the
        // loop. A new operation needs its entry at the same position in all three.
        long create, makeDirectories, write, remove, move, copy;
    };
    const long refused = Platform::kFileWriteNoPermissionError;
    const long exists = Platform::kFileWriteFileExistsError;
    // The mixed rows show which operations follow a final link. With `out`, create and copy find
    // the name taken, make-directories and write would go through it and are refused, while remove
    // and move succeed because they act on the link itself. With `in`, the write succeeds because
    // the target is inside, yet making a directory there still meets an existing file.
    const Case cases[] = {
        {"last component links out", "out", "out", exists, refused, refused, 0, 0, exists},
        {"a folder link leads out", "outdir/new", "outdir/target.txt", refused, refused, refused,
         refused, refused, refused},
        {"a dangling link out", "dangling", "dangling", exists, refused, refused, 0, 0, exists},
        {"a link inside to a file inside", "in", "in", exists, exists, 0, 0, 0, exists},
        {"dot-dot that stays inside", "sub/../new", "sub/../real.txt", 0, 0, 0, 0, 0, 0},
        {"dot-dot that leads out", "../../new", "../../outsider.txt", refused, refused, refused,
         refused, refused, refused},
    };
    using Operation = std::function<bool(Scene&, const Case&, Platform::FileErrorOut)>;
    // Create, make-directories, write and copy use the `fresh` path; remove and move use
    // `existing`. Move has a fixed target inside the sandbox and copy a fixed source, so only one
    // path of each pair is under test.
    const std::pair<const char*, Operation> operations[] = {
        {"create", [](Scene& s, const Case& c,
                      auto e) { return s.files.createFile(s.docs() + "/" + c.fresh, e); }},
        {"create directories",
         [](Scene& s, const Case& c, auto e) {
             return s.files.createDirectory(s.docs() + "/" + c.fresh, true, e);
         }},
        {"write",
         [](Scene& s, const Case& c, auto e) {
             auto writer =
                 s.files.openForWriting(s.docs() + "/" + c.fresh, Mode::CreateOrTruncate, e);
             // A refused open gives no writer, and the short circuit then skips the write and
             // leaves the error from the open in place.
             return writer && writer->write(bytesOf("new"), e);
         }},
        {"remove", [](Scene& s, const Case& c,
                      auto e) { return s.files.removeItem(s.docs() + "/" + c.existing, e); }},
        {"move",
         [](Scene& s, const Case& c, auto e) {
             return s.files.moveItem(s.docs() + "/" + c.existing, s.docs() + "/moved",
                                     CheckedFileManager::MoveMode::NoReplace, e);
         }},
        {"copy",
         [](Scene& s, const Case& c, auto e) {
             return s.files.copyItem(s.docs() + "/real.txt", s.docs() + "/" + c.fresh, e);
         }},
    };
    for (const Case& c : cases) {
        const long expected[] = {c.create, c.makeDirectories, c.write, c.remove, c.move, c.copy};
        for (std::size_t i = 0; i < std::size(operations); ++i) {
            const std::string context = std::string(operations[i].first) + " / " + c.what;
            // Each of the 36 pairs gets its own scene, because a successful remove, move or write
            // would change what the next operation finds.
            Scene scene;
            std::optional<Platform::PlatformError> error;
            const bool done = operations[i].second(scene, c, &error);
            EXPECT_EQ(done, expected[i] == 0) << context;
            if (!done) {
                // This must be an ASSERT: the next line dereferences the optional.
                ASSERT_TRUE(error) << context;
                EXPECT_EQ(error->code(), expected[i]) << context;
            }
            // Checked after successes too, since an operation could report success and still have
            // reached outside.
            scene.expectOutsideUntouched(context);
        }
    }
}

TEST(CheckedFileManagerTest, RemovingOrMovingALinkActsOnTheLinkAndWritingGoesThroughAnInnerOne) {
    Scene scene;
    const std::string docs = scene.docs();
    ASSERT_TRUE(scene.files.removeItem(docs + "/out"));
    // exists would follow the link, so the check asks about the link itself.
    EXPECT_FALSE(fs::is_symlink(docs + "/out"));
    ASSERT_TRUE(scene.files.moveItem(docs + "/outdir", docs + "/moved",
                                     CheckedFileManager::MoveMode::NoReplace));
    EXPECT_TRUE(fs::is_symlink(docs + "/moved"));

    auto writer = scene.files.openForWriting(docs + "/in", Mode::CreateOrTruncate);
    ASSERT_TRUE(writer);
    // The writer reports the resolved file, not the link it was opened through.
    EXPECT_EQ(writer->path(), docs + "/real.txt");
    ASSERT_TRUE(writer->write(bytesOf("through")));
    writer->close();
    EXPECT_EQ(readFile(docs + "/real.txt"), "through");

    // An atomic write replaces the item at the path: a link out is replaced, not written through.
    ASSERT_TRUE(scene.files.writeDataAtomically(docs + "/dangling", bytesOf("replaced")));
    EXPECT_FALSE(fs::is_symlink(docs + "/dangling"));
    EXPECT_EQ(readFile(docs + "/dangling"), "replaced");
    // The exact listing also shows that `out` is gone, that `outdir` survives only as `moved`, and
    // that the atomic write left no extra file behind.
    EXPECT_EQ(treeOf(docs), (std::set<std::string>{"dangling", "moved", "in", "real.txt", "sub"}));
    scene.expectOutsideUntouched("after the link operations");
}

TEST(CheckedFileManagerTest, AWriterKeepsWritingTheFileThatWasChecked) {
    Scene scene;
    const std::string file = scene.docs() + "/stream.bin";
    std::optional<Platform::PlatformError> error;
    // ExistingFile must fail on a missing file and not create it.
    EXPECT_FALSE(scene.files.openForWriting(file, Mode::ExistingFile, &error));
    EXPECT_EQ(error->code(), Platform::kFileNoSuchFileError);
    // A directory cannot be opened for writing, even in a mode that would create a missing file.
    EXPECT_FALSE(scene.files.openForWriting(scene.docs() + "/sub", Mode::CreateOrAppend, &error));

    auto writer = scene.files.openForWriting(file, Mode::CreateOrTruncate);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write(bytesOf("abc")));
    // The path is swapped for a link out while the writer is open: the bytes still go to the
    // file that was checked, which now lives under another name.
    fs::rename(file, scene.docs() + "/kept.bin");
    fs::create_symlink(scene.outside.path() + "/target.txt", file);
    ASSERT_TRUE(writer->write(bytesOf("def")));
    // The stream holds "abcdef" by now. Writing "X" at offset 1 gives "aXcdef" and leaves the
    // append position at 6.
    ASSERT_TRUE(writer->writeAt(1, bytesOf("X")));
    EXPECT_EQ(writer->position(), 6u);
    ASSERT_TRUE(writer->close());
    EXPECT_EQ(readFile(scene.docs() + "/kept.bin"), "aXcdef");
    scene.expectOutsideUntouched("after the swap");

    // Truncating to 2 keeps "aX", and appending then gives "aXZ".
    ASSERT_TRUE(scene.files.truncateFile(scene.docs() + "/kept.bin", 2));
    EXPECT_EQ(readFile(scene.docs() + "/kept.bin"), "aX");
    auto appender = scene.files.openForWriting(scene.docs() + "/kept.bin", Mode::CreateOrAppend);
    ASSERT_TRUE(appender && appender->write(bytesOf("Z")) && appender->close());
    EXPECT_EQ(readFile(scene.docs() + "/kept.bin"), "aXZ");
    // The open alone empties the file; nothing is written before the close.
    auto emptied = scene.files.openForWriting(scene.docs() + "/kept.bin", Mode::CreateOrTruncate);
    ASSERT_TRUE(emptied && emptied->close());
    EXPECT_EQ(fs::file_size(scene.docs() + "/kept.bin"), 0u);
}

TEST(CheckedFileManagerTest, ExclusiveCreateAndNoReplaceMoveLeaveWhatExists) {
    Scene scene;
    const std::string docs = scene.docs();
    std::optional<Platform::PlatformError> error;
    ASSERT_TRUE(scene.files.createFile(docs + "/a"));
    EXPECT_FALSE(scene.files.createFile(docs + "/a", &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteFileExistsError);
    // CreateNew must refuse before it truncates, so the old contents are read back afterwards.
    EXPECT_FALSE(scene.files.openForWriting(docs + "/real.txt", Mode::CreateNew, &error));
    EXPECT_EQ(readFile(docs + "/real.txt"), "inside");

    using Move = CheckedFileManager::MoveMode;
    // A refused move must leave the source in place as well as the target.
    EXPECT_FALSE(scene.files.moveItem(docs + "/real.txt", docs + "/a", Move::NoReplace, &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteFileExistsError);
    EXPECT_EQ(readFile(docs + "/real.txt"), "inside");
    ASSERT_TRUE(scene.files.moveItem(docs + "/real.txt", docs + "/a", Move::Replace));
    EXPECT_EQ(readFile(docs + "/a"), "inside");
    EXPECT_FALSE(fs::exists(docs + "/real.txt"));

    // Replacing takes a file or an empty directory, never a directory with contents.
    writeFile(docs + "/sub/full", "x");
    fs::create_directories(docs + "/folder/kept");
    fs::create_directory(docs + "/empty");
    EXPECT_FALSE(scene.files.moveItem(docs + "/folder", docs + "/sub", Move::Replace, &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteFileExistsError);
    EXPECT_TRUE(fs::exists(docs + "/sub/full"));
    // The moved folder takes the place of `empty` and is not put inside it, so its child is found
    // at empty/kept.
    ASSERT_TRUE(scene.files.moveItem(docs + "/folder", docs + "/empty", Move::Replace));
    EXPECT_TRUE(fs::is_directory(docs + "/empty/kept"));
    EXPECT_FALSE(scene.files.moveItem(docs + "/nothing", docs + "/b", Move::Replace, &error));
    EXPECT_EQ(error->code(), Platform::kFileNoSuchFileError);
}

TEST(CheckedFileManagerTest, NumberedNamesClaimTheFirstFreeOneEvenUnderContention) {
    Scene scene;
    const std::string tmp = scene.sandbox.sandbox().temporaryDirectory();
    // With 1, 2 and 4 taken, the first claim fills the gap at 3. The claim creates the file, so
    // the next one has to go to 5.
    for (const char* taken : {"/photo_001.jpg", "/photo_002.jpg", "/photo_004.jpg"})
        writeFile(tmp + taken, "x");
    EXPECT_EQ(scene.files.claimNumberedFile(tmp, "photo_%03d.jpg"), tmp + "/photo_003.jpg");
    // The trailing slash must not show up as a double slash in the result.
    EXPECT_EQ(scene.files.claimNumberedFile(tmp + "/", "photo_%03d.jpg"), tmp + "/photo_005.jpg");
    // The whole name has to be free, not just the number, so another extension starts again at 1.
    EXPECT_EQ(scene.files.claimNumberedFile(tmp, "photo_%03d.png"), tmp + "/photo_001.png");
    EXPECT_TRUE(fs::exists(tmp + "/photo_003.jpg"));

    std::mutex lock;
    // A multiset keeps duplicates: its size shows that all 8 × 25 = 200 calls reported, and the
    // plain set built from it shows that no name was given out twice.
    std::multiset<std::string> claimed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                // The claim runs outside the lock so that the threads really compete; the lock
                // protects only the shared record.
                const auto path = scene.files.claimNumberedFile(tmp, "audio_%03d.wav");
                std::lock_guard guard(lock);
                claimed.insert(path.value_or("(failed)"));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(claimed.size(), 200u);
    EXPECT_EQ(std::set<std::string>(claimed.begin(), claimed.end()).size(), 200u);
    // No audio file existed before, so 200 claims that take the first free number should end at
    // exactly 200.
    EXPECT_EQ(claimed.count(tmp + "/audio_200.wav"), 1u);

    std::optional<Platform::PlatformError> error;
    // Without a number field in the pattern there is no next name to try, so the claim fails.
    EXPECT_FALSE(scene.files.claimNumberedFile(tmp, "fixed.jpg", &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteUnknownError);
    EXPECT_FALSE(scene.files.claimNumberedFile(scene.outside.path(), "p_%03d", &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteNoPermissionError);
    // The folder itself is a link out, so a harmless-looking file name does not help.
    EXPECT_FALSE(scene.files.claimNumberedFile(scene.docs() + "/outdir", "p_%03d", &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteNoPermissionError);
    scene.expectOutsideUntouched("after claims");
}

TEST(CheckedFileManagerTest, CopiesKeepDatesAndModesAndBringNoLinkThatPointsOut) {
    Scene scene;
    // The source stands for a folder of the bundle: outside, and only read.
    const std::string source = scene.outside.path() + "/tree";
    fs::create_directories(source + "/inner");
    writeFile(source + "/inner/file", "data");
    ::chmod((source + "/inner/file").c_str(), 0640);
    // The link is relative and stays within the tree, so in the copy it leads to the copied file.
    fs::create_symlink("../inner/file", source + "/inner/sibling");
    // About 400 days back, so a copy stamped with the current time could not match by chance.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(source + "/inner/file", old);
    // Set after the entries are made, because adding an entry updates the folder's own date. A
    // copy meets the same problem when it fills a folder.
    fs::last_write_time(source + "/inner", old - std::chrono::hours(1));

    const std::string copy = scene.docs() + "/copy";
    ASSERT_TRUE(scene.files.copyItem(source, copy));
    EXPECT_EQ(readFile(copy + "/inner/file"), "data");
    EXPECT_EQ(fs::last_write_time(copy + "/inner/file"), old);
    EXPECT_EQ(fs::last_write_time(copy + "/inner"), old - std::chrono::hours(1));
    // These bits are the 0640 set on the source: owner read and write, group read.
    EXPECT_EQ(fs::status(copy + "/inner/file").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link's text must come over unchanged, not rewritten or replaced by the file it leads to.
    EXPECT_EQ(fs::read_symlink(copy + "/inner/sibling"), "../inner/file");

    // A link that would point out from where the copy lands refuses the whole copy.
    fs::create_symlink(scene.outside.path() + "/target.txt", source + "/inner/escape");
    std::optional<Platform::PlatformError> error;
    EXPECT_FALSE(scene.files.copyItem(source, scene.docs() + "/second", &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteNoPermissionError);
    // symlink_status does not follow links, so even a leftover link at the target would be
    // noticed. The refused copy may leave nothing behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(scene.docs() + "/second")));
    // Here the source is itself a link out, and copying it would plant another such link.
    EXPECT_FALSE(scene.files.copyItem(scene.docs() + "/out", scene.docs() + "/third", &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteNoPermissionError);

    // The target lies inside the source, so the copy would keep meeting its own output.
    EXPECT_FALSE(scene.files.copyItem(scene.docs(), scene.docs() + "/sub/self", &error));
    EXPECT_FALSE(scene.files.copyItem(scene.docs() + "/none", scene.docs() + "/x", &error));
    EXPECT_EQ(error->code(), Platform::kFileReadNoSuchFileError);
}

TEST(CheckedFileManagerTest, ExtraRootsAllowTheirPlacesAndTheirPlacesOnly) {
    Scene scene;
    const std::string photos = scene.outside.path() + "/Photos";
    const std::string keyFile = scene.outside.path() + "/library.key";
    fs::create_directory(photos);
    // A root can be a folder or a single file, and the key file does not exist yet when it is
    // named here. The sandbox stays allowed as well.
    const CheckedFileManager library({photos, keyFile});

    EXPECT_TRUE(library.writeDataAtomically(keyFile, bytesOf("key")));
    EXPECT_TRUE(library.createDirectory(photos + "/Album", false));
    EXPECT_TRUE(library.createDirectory(photos, true));  // a root folder that exists
    EXPECT_TRUE(library.createFile(scene.docs() + "/still-allowed"));
    EXPECT_FALSE(library.mayWriteAtPath(scene.outside.path() + "/beside.jpg"));
    std::optional<Platform::PlatformError> error;
    EXPECT_FALSE(library.removeItem(photos, &error));  // a root folder itself is never removed
    EXPECT_EQ(error->code(), Platform::kFileWriteNoPermissionError);
    EXPECT_TRUE(fs::is_directory(photos + "/Album"));
    // The extra roots belong to the `library` manager alone; the scene's own manager still refuses
    // the same folder.
    EXPECT_FALSE(scene.files.createFile(photos + "/not-for-everyone", &error));

    // Only some folders of the sandbox: the folder itself and its neighbours are not allowed.
    const auto databases = CheckedFileManager::withRootsOnly({scene.docs()});
    EXPECT_TRUE(databases.mayWriteAtPath(scene.docs() + "/main.db"));
    EXPECT_TRUE(databases.mayWriteAtPath(scene.docs() + "/sub/../main.db"));
    EXPECT_FALSE(databases.mayWriteAtPath(scene.docs()));
    // The link sits inside the root, but writing to it would end up outside.
    EXPECT_FALSE(databases.mayWriteAtPath(scene.docs() + "/dangling"));
    EXPECT_FALSE(databases.mayWriteAtPath(scene.sandbox.sandbox().libraryDirectory() + "/x.db"));
}

TEST(CheckedFileManagerTest, WithoutASandboxNothingIsWritten) {
    Platform::Testing::TemporaryDirectory folder;
    std::optional<Platform::PlatformError> error;
    // No sandbox has been set up here, so a default manager has no place where writing is allowed.
    EXPECT_FALSE(CheckedFileManager().createFile(folder.path() + "/f", &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteNoPermissionError);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(CheckedFileManagerTest, ModificationDatesAreSetInsideOnly) {
    Scene scene;
    // The date is set through the inner link and read back from the file it leads to.
    ASSERT_TRUE(scene.files.setModificationDate(scene.docs() + "/in", 1000000000.5));
    const auto info = fs::last_write_time(scene.docs() + "/real.txt");
    // file_clock may have its own epoch, so the time is converted to system time first. Counting
    // milliseconds keeps the half second: 1000000000.5 s is 1000000000500 ms.
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::file_clock::to_sys(info).time_since_epoch());
    EXPECT_EQ(seconds.count(), 1000000000500);
    std::optional<Platform::PlatformError> error;
    EXPECT_FALSE(scene.files.setModificationDate(scene.docs() + "/out", 0, &error));
    EXPECT_EQ(error->code(), Platform::kFileWriteNoPermissionError);
}

}  // namespace
