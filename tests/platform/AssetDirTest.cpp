// Where the programs look for their assets: the command line, the installed layout beside the
// executable, the build tree.
#include "platform/AssetDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempFolder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(AssetDirTest, ChoosesTheFirstCandidateThatApplies) {
    kftest::TempFolder scratch;
    // Both trees live in the scratch folder. Only this one gets a settings file; the "empty" one
    // has the same folders without it, so the two differ in that alone.
    const fs::path prefix = scratch.Path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/keyfinch");
    fs::create_directories(scratch.Path() / "empty/bin");
    fs::create_directories(scratch.Path() / "empty/share/keyfinch");  // no settings.json
    // The temporary stream closes at the end of the statement, so the file is on disk before any
    // lookup runs.
    std::ofstream(prefix / "share/keyfinch/settings.json") << "{}";

    // Neither path is created here: a chosen folder is expected back as given, although nothing
    // exists there.
    const fs::path buildTree = "/src/assets";
    const fs::path chosen = scratch.Path() / "mine";
    struct Case {
        const char* name;
        AssetDirCandidates candidates;
        fs::path expected;
    };
    // Paths compare element by element, so prefix/bin joined with ../share/keyfinch equals
    // prefix/share/keyfinch only once the ".." has been resolved.
    const Case cases[] = {
        {"chosen wins over an install", {chosen, prefix / "bin", "../share/keyfinch", buildTree}, chosen},
        {"installed beside the executable",
         {std::nullopt, prefix / "bin", "../share/keyfinch", buildTree},
         prefix / "share/keyfinch"},
        {"install folder without settings",
         {std::nullopt, scratch.Path() / "empty/bin", "../share/keyfinch", buildTree},
         buildTree},
        {"executable folder unknown", {std::nullopt, "", "../share/keyfinch", buildTree}, buildTree},
        {"no installed layout", {std::nullopt, prefix / "bin", "", buildTree}, buildTree},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindAssetDir(c.candidates), c.expected) << c.name;
    }
}

TEST(AssetDirTest, ExecutableDirIsTheFolderOfThisTest) {
    const fs::path dir = ExecutableDir();
    // An empty path stands for an unknown executable folder in the table above, so the checks
    // below need a real one.
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(dir.is_absolute());
}

}  // namespace
}  // namespace platform
