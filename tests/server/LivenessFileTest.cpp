// The liveness file on a real file: holders see each other alive until one lets go.
#include "server/LivenessFile.h"

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace {

TEST(LivenessFileTest, HoldersSeeEachOtherUntilOneLetsGo) {
    kftest::TempFolder folder{"liveness"};
    const std::string path = (folder.Path() / "k.db-instances").string();
    auto first = server::LivenessFile::Hold(path);
    auto second = server::LivenessFile::Hold(path);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    // The number is copied out because first is reset further down, and after that first.value()
    // no longer points to a holder that could be asked.
    const std::int64_t gone = first.value()->Number();
    EXPECT_GE(gone, 1);
    EXPECT_NE(gone, second.value()->Number());
    EXPECT_TRUE(second.value()->Alive(gone));
    EXPECT_TRUE(first.value()->Alive(second.value()->Number()));
    EXPECT_FALSE(second.value()->Alive(gone + 1)) << "a number nobody holds";

    // Resetting the pointer destroys the first holder while second and the file itself remain, so
    // the next check shows that a number dies with its holder.
    first.value().reset();
    EXPECT_FALSE(second.value()->Alive(gone));
    EXPECT_TRUE(server::LivenessFile::Hold(path).ok()) << "the number is free again";
}

TEST(LivenessFileTest, AFileThatCannotBeOpenedIsAnError) {
    // The parent folder is missing, so opening fails before any number is handed out.
    auto held = server::LivenessFile::Hold("/nonexistent-folder/k.db-instances");
    ASSERT_FALSE(held.ok());
    EXPECT_NE(held.error().find("/nonexistent-folder/k.db-instances"), std::string::npos) << held.error();
}

}  // namespace
