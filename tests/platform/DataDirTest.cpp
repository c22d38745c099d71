/*
 * Checks which environment variable decides the data folder, and how that folder is created or
 * refused. The fixture clears both specific variables and points HOME into a scratch folder, so
 * each test changes only what it is about. ResolveDataDir reads the environment anew at each call
 * and names the place; PrepareDataDir also creates it, and both report failure through their
 * result.
 */
#include "platform/DataDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
protected:
    DataDirTest() {
        env.Unset("KEYFINCH_DATA_DIR");
        env.Unset("XDG_DATA_HOME");
        env.Set("HOME", (dir / "home").string());
    }

    kftest::ScopedEnvironment env;
    kftest::TempFolder dir;
};

TEST_F(DataDirTest, OverrideThenXdgThenHome) {
    EXPECT_EQ(ResolveDataDir().value(), dir / "home" / ".local" / "share" / "keyfinch");

    env.Set("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    EXPECT_EQ(ResolveDataDir().value(), dir / "home" / ".local" / "share" / "keyfinch");

    env.Set("XDG_DATA_HOME", (dir / "xdg").string());
    EXPECT_EQ(ResolveDataDir().value(), dir / "xdg" / "keyfinch");

    // XDG_DATA_HOME is still set, so this shows the override winning. Its path is used as it
    // stands, with no "keyfinch" added.
    env.Set("KEYFINCH_DATA_DIR", (dir / "custom").string());
    EXPECT_EQ(ResolveDataDir().value(), dir / "custom");
}

TEST_F(DataDirTest, NoPlaceAtAllIsAnError) {
    env.Unset("HOME");
    EXPECT_FALSE(ResolveDataDir());
    EXPECT_FALSE(PrepareDataDir());
}

TEST_F(DataDirTest, PrepareCreatesPrivateFolders) {
    env.Set("XDG_DATA_HOME", (dir / "a" / "b").string());
    // With a umask of 0 the 0700 below can come only from the mode the code asks for. The old mask
    // is put back before the first ASSERT, which could otherwise leave the test early and keep 0
    // for the whole process.
    const mode_t old = ::umask(0);
    const auto prepared = PrepareDataDir();
    ::umask(old);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(*prepared, dir / "a" / "b" / "keyfinch");
    // The missing parents must be private too, not just the last folder.
    for (const fs::path& made : {dir / "a", dir / "a" / "b", dir / "a" / "b" / "keyfinch"}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    // A second start finds it in place.
    EXPECT_TRUE(PrepareDataDir());
}

TEST_F(DataDirTest, FileInTheWayIsAnError) {
    std::ofstream{dir / "taken"} << "x";
    env.Set("KEYFINCH_DATA_DIR", (dir / "taken").string());
    const auto prepared = PrepareDataDir();
    ASSERT_FALSE(prepared);
    EXPECT_NE(prepared.error().find("taken"), std::string::npos);
}

}  // namespace
}  // namespace platform
