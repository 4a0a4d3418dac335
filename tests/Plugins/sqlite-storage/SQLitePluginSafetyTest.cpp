// Database names stay single files inside their location, and SQL cannot make the engine create
// files outside the plugin's locations.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/Plugins/sqlite-storage/SQLitePluginTestSupport.h"

namespace fs = std::filesystem;

namespace sqlite_test {
namespace {

class SQLitePluginSafetyTest : public SQLitePluginFixture {
  protected:
    void SetUp() override {
        SQLitePluginFixture::SetUp();
        ASSERT_EQ(openDb("main.db").status, kOK);
    }

    Platform::Testing::TemporaryDirectory outside;  // a writable folder outside the sandbox
};

TEST_F(SQLitePluginSafetyTest, NamesThatAreNotOneFileNameAreRefusedAsMissing) {
    std::ofstream(docs() + "/keep.db") << "";
    const std::string names[] = {"",
                                 ".",
                                 "..",
                                 "a/b",
                                 "../escape.db",
                                 "/etc/passwd",
                                 std::string("x\0/../y", 7),
                                 std::string(1, '\0')};
    for (const auto& name : names) {
        for (const char* location : {"docs", "libs", "nosync"}) {
            auto r = call("open", {{"name", name}, {"dblocation", location}});
            EXPECT_EQ(r.status, kERROR) << name;
            EXPECT_EQ(r.message, QRLValue("You must specify database name")) << name;
            r = call("delete", {{"path", name}, {"dblocation", location}});
            EXPECT_EQ(r.status, kERROR) << name;
            EXPECT_EQ(r.message, QRLValue("You must specify database path")) << name;
        }
    }
    // Nothing was created above the locations and nothing was removed.
    EXPECT_FALSE(fs::exists(sandbox.root() + "/escape.db"));
    EXPECT_TRUE(fs::exists(docs() + "/keep.db"));
    EXPECT_TRUE(fs::exists(library() + "/LocalDatabase"));
}

TEST_F(SQLitePluginSafetyTest, ADatabaseNameThatIsALinkOutOfTheLocationsIsNotOpened) {
    std::ofstream(outside.path() + "/existing.db") << "";
    fs::create_symlink(outside.path() + "/existing.db", docs() + "/existing.db");
    fs::create_symlink(outside.path() + "/new.db", docs() + "/new.db");  // dangling
    fs::create_symlink(docs() + "/inside-target.db", docs() + "/inside.db");
    for (const char* name : {"existing.db", "new.db"}) {
        const auto r = call("open", {{"name", name}, {"dblocation", "docs"}});
        EXPECT_EQ(r.status, kERROR) << name;
        EXPECT_EQ(r.message, QRLValue("Unable to open DB")) << name;
    }
    EXPECT_EQ(fs::file_size(outside.path() + "/existing.db"), 0u);
    EXPECT_FALSE(fs::exists(outside.path() + "/new.db"));
    // A link that stays inside the locations is a database like any other.
    EXPECT_EQ(call("open", {{"name", "inside.db"}, {"dblocation", "docs"}}).status, kOK);
    EXPECT_TRUE(fs::exists(docs() + "/inside-target.db"));
}

TEST_F(SQLitePluginSafetyTest, DeleteNeverRemovesAFolder) {
    fs::create_directories(library() + "/Preferences");
    std::ofstream(library() + "/Preferences/app.plist") << "settings";
    const auto r = call("delete", {{"path", "Preferences"}, {"dblocation", "libs"}});
    EXPECT_EQ(r.status, kERROR);
    EXPECT_EQ(r.message, QRLValue("The database does not exist on that path"));
    EXPECT_TRUE(fs::exists(library() + "/Preferences/app.plist"));
}

TEST_F(SQLitePluginSafetyTest, AttachAndVacuumIntoMayOnlyWriteInsideTheLocations) {
    // Allowed: each location, a relative name that resolves inside one, and memory.
    const std::string allowed[] = {
        docs() + "/other.db",
        library() + "/lib.db",
        library() + "/LocalDatabase/nosync.db",
        fs::relative(docs() + "/relative.db", fs::current_path()).string(),
        ":memory:",
        "",  // the engine's private temporary database
    };
    int n = 0;
    for (const auto& file : allowed) {
        const auto r =
            call("executeSql", single("main.db", "ATTACH ? AS a" + std::to_string(n), {file}));
        // A parameter is not a literal when the statement is prepared, so it is refused ...
        EXPECT_EQ(r.status, kERROR) << file;
        // ... while the same name written in the statement is allowed.
        sql("main.db", "ATTACH '" + file + "' AS a" + std::to_string(n));
        sql("main.db", "CREATE TABLE a" + std::to_string(n) + ".t(x)");
        ++n;
    }
    EXPECT_TRUE(fs::exists(docs() + "/other.db"));
    EXPECT_TRUE(fs::exists(docs() + "/relative.db"));
    sql("main.db", "VACUUM");
    sql("main.db", "VACUUM INTO '" + library() + "/copy.db'");
    EXPECT_TRUE(fs::exists(library() + "/copy.db"));

    // Refused: outside the sandbox, above the locations, through a symbolic link (also one
    // whose target does not exist yet), a URI, a location itself, and a bound target.
    fs::create_symlink(outside.path(), docs() + "/link");
    fs::create_symlink(outside.path() + "/dangling.db", docs() + "/dangling.db");
    const std::string refused[] = {
        outside.path() + "/out.db",
        docs() + "/../escape.db",
        sandbox.root() + "/tmp/t.db",
        docs() + "/link/through.db",
        docs() + "/dangling.db",
        "file:" + outside.path() + "/uri.db",
        docs(),
    };
    for (const auto& file : refused) {
        auto error = sqlError("main.db", "ATTACH '" + file + "' AS x");
        EXPECT_EQ(error, QRLValue::parse(R"({"code":0,"message":"not authorized"})")) << file;
        error = sqlError("main.db", "VACUUM INTO '" + file + "'");
        EXPECT_EQ(error["code"], 0) << file;
        error = sqlError("main.db", "VACUUM INTO ?", {file});
        EXPECT_EQ(error["code"], 0) << file;
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(sandbox.root() + "/escape.db"));
    EXPECT_FALSE(fs::exists(sandbox.root() + "/tmp/t.db"));
}

// Temporary tables and sorts stay in memory: a pragma may read the setting but never move that
// storage into files, where the engine would write them outside the sandbox.
TEST_F(SQLitePluginSafetyTest, TemporaryStorageCannotBeMovedOutOfMemory) {
    EXPECT_EQ(sql("main.db", "PRAGMA temp_store")["rows"][0]["temp_store"], 2.0);
    for (const std::string& pragma :
         {"PRAGMA temp_store_directory = '" + outside.path() + "'",
          std::string("PRAGMA TEMP_STORE_DIRECTORY"), std::string("PRAGMA main.temp_store = FILE"),
          std::string("PRAGMA temp_store = 1"), std::string("PRAGMA temp_store = default")}) {
        EXPECT_EQ(sqlError("main.db", pragma),
                  QRLValue::parse(R"({"code":0,"message":"not authorized"})"))
            << pragma;
    }
    sql("main.db", "PRAGMA temp_store = memory");
    sql("main.db", "PRAGMA user_version = 7");  // other pragmas are the page's own
    EXPECT_EQ(sql("main.db", "PRAGMA temp_store")["rows"][0]["temp_store"], 2.0);
    sql("main.db", "CREATE TEMP TABLE scratch AS SELECT 1 AS x");
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace sqlite_test
