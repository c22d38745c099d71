// The remembered window size: what is written is read back, and a file that is missing, broken
// or holds an implausible size reads as nothing.
#include "platform/WindowSizeFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempFolder.h"

namespace platform {
namespace {

TEST(WindowSizeFileTest, ReadsBackWhatWasWrittenAndNothingFromABadFile) {
    kftest::TempFolder scratch;
    const WindowSizeFile file(scratch / WindowSizeFile::kFileName);
    const WindowSize minimum{360, 640};
    EXPECT_FALSE(file.Read(minimum));
    ASSERT_TRUE(file.Write({720, 1000}).ok());
    const auto read = file.Read(minimum);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 720);
    EXPECT_EQ(read->height, 1000);

    for (const char* text : {"", "not json", "[]", R"({"width":720})", R"({"width":"720","height":900})",
                             R"({"width":100,"height":900})", R"({"width":720,"height":99999})"}) {
        SCOPED_TRACE(text);
        std::ofstream(scratch / WindowSizeFile::kFileName, std::ios::trunc) << text;
        EXPECT_FALSE(file.Read(minimum));
    }
}

}  // namespace
}  // namespace platform
