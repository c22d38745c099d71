/*
 * Checks the stored copy of the code list, which keeps the server's reply text together with the
 * time it was fetched. One test writes and reads back through separate objects; the other plants
 * damaged files and expects an error for each.
 */
#include "app/model/SavedCodeList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/TempFolder.h"

namespace kf {
namespace {

class SavedCodeListTest : public ::testing::Test {
protected:
    std::filesystem::path Path() const { return scratch.Path() / "codeListCache.json"; }
    kftest::TempFolder scratch;
};

TEST_F(SavedCodeListTest, KeepsTheReplyTextAndFetchTimeInAnOwnerOnlyFile) {
    const SavedCodeList cache(Path());
    EXPECT_FALSE(cache.Exists());
    EXPECT_FALSE(cache.Read().ok());
    const common::DateTime fetched = *common::ParseDateText("24/12/2026 10:42:30");
    // The non-ASCII letter, escaped quote and backslash must survive being stored as a string
    // inside another JSON text.
    const std::string reply = R"({"statusCode":200,"data":{"shiftCodes":[{"code":"Ä\"\\"}]}})";
    ASSERT_TRUE(cache.Write(reply, fetched).ok());

    struct stat info {};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A new object holds nothing from the write, so the result must come from the file.
    const auto read = SavedCodeList(Path()).Read();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->replyText, reply);
    EXPECT_EQ(read->fetchedAt, fetched);
}

TEST_F(SavedCodeListTest, AFileThatIsNotAStoredListIsAnError) {
    // Covers empty text, broken JSON, a missing fetch time, an unreadable one, a reply of the
    // wrong type and a top level that is not an object.
    for (const std::string& text :
         {std::string(""), std::string("not json"), std::string(R"({"reply":"x"})"),
          std::string(R"({"fetched":"yesterday","reply":"x"})"),
          std::string(R"({"fetched":"24/12/2026 10:42:30","reply":7})"), std::string("[1,2]")}) {
        std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
        const auto read = SavedCodeList(Path()).Read();
        EXPECT_FALSE(read.ok()) << text;
    }
}

}  // namespace
}  // namespace kf
