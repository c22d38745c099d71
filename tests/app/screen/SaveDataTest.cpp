// The controller's side of the save file on the real screen: the dialogs for a failed save and an
// unreadable file, the clearing after text that cannot be taken in or another version's file, and
// the copy of a bad file kept beside it.
#include <limits>

#include "AppFixture.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using SaveDataTest = AppFixture;

std::vector<std::string> Among(const std::vector<std::string>& lines,
                               const std::vector<std::string>& wanted) {
    std::vector<std::string> seen;
    for (const std::string& line : lines) {
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) {
            seen.push_back(line);
        }
    }
    return seen;
}

TEST_F(SaveDataTest, FailedSaveShowsUnableToSaveAndKeepsTheRecord) {
    // Permissions do not stop root, so the folder is made impossible: its parent is a regular file.
    std::ofstream(scratch / "not-a-folder") << "x";
    options.dataDir = scratch / "not-a-folder" / "data";
    Launch();
    Settle();

    const std::vector<std::string> titles = DialogTitles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Unable to save");
    EXPECT_EQ(titles[1], "We've updated our Terms");
    DisplayAlert* failure = Dialogs()[0];
    EXPECT_FALSE(failure->bodyTMP->Text().empty());
    EXPECT_EQ(failure->dialogPanelRect->Size().y, 1280);
    EXPECT_TRUE(LoggedStartingWith("Error saving:\n" + failure->bodyTMP->Text()));
    EXPECT_EQ(Saved().timesLaunched, 1);  // the record in memory goes on
    EXPECT_FALSE(std::filesystem::exists(options.dataDir));
}

TEST_F(SaveDataTest, UnreadableFileShowsItsDialogAndClearsNothing) {
    ServeCodes();
    std::filesystem::create_directories(SavePath());  // exists, but cannot be read as a file
    Launch();
    Settle();

    const std::vector<std::string> titles = DialogTitles();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[0], "Save file can't be read.");
    EXPECT_FALSE(Dialogs()[0]->bodyTMP->Text().empty());
    EXPECT_EQ(Dialogs()[0]->dialogPanelRect->Size().y, 1280);
    Wait(2);
    EXPECT_FALSE(Logged("All saved data cleared"));
    EXPECT_EQ(server->RequestCount(), 0u);  // no session deletion either
    // What was there is kept out of the way of the saves that follow.
    EXPECT_TRUE(std::filesystem::is_directory(DataDir() / "saveData.txt.bad"));
    EXPECT_EQ(SavedOnDisk().timesLaunched, 1);
}

TEST_F(SaveDataTest, TextThatCannotBeTakenInIsKeptAsideAndClearedAfterTheSessionDeletion) {
    ServeCodes();
    const std::string broken = R"({"version":"1.2","consent":true,"usedCodes":["AAAAA-)";
    WriteSaveFile(broken);
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return Logged("All saved data cleared"); }));

    EXPECT_TRUE(LoggedStartingWith("Couldn't perform jsonOverwrite\n"));
    EXPECT_EQ(RequestsTo("DELETE", "/sessions/-1"), 1u);
    EXPECT_EQ(Among(app->GetLog().Lines(), {"Sucessfully deleted session", "All saved data cleared"}),
              (std::vector<std::string>{"Sucessfully deleted session", "All saved data cleared"}));
    std::ifstream bad(DataDir() / "saveData.txt.bad", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bad), {}), broken);

    SavedData cleared = SavedData::Packaged(KEYFINCH_VERSION);
    cleared.Clear(KEYFINCH_VERSION);
    EXPECT_EQ(SavedOnDisk(), cleared);
    Settle();
    // No dialog for this: only the terms, since nothing was agreed.
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{"We've updated our Terms"});
}

TEST_F(SaveDataTest, DeeplyNestedFileIsKeptAsideAndClearedWithAShortLogLine) {
    ServeCodes();
    // 200 kB nested 100,000 deep: once enough to stop every start.
    const std::string deep = R"({"version":"1.2","consent":true,"usedCodes":)" + std::string(100'000, '[') +
                             std::string(100'000, ']') + "}";
    WriteSaveFile(deep);
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return Logged("All saved data cleared"); }));

    const auto& lines = app->GetLog().Lines();
    const auto overwrite = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Couldn't perform jsonOverwrite\n");
    });
    ASSERT_NE(overwrite, lines.end());
    EXPECT_LT(overwrite->size(), 200u) << *overwrite;
    std::ifstream bad(DataDir() / "saveData.txt.bad", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bad), {}), deep);
    EXPECT_FALSE(SavedOnDisk().consent);
    EXPECT_EQ(SavedOnDisk().version, KEYFINCH_VERSION);
}

TEST_F(SaveDataTest, AnotherVersionsFileIsClearedWithoutACopy) {
    ServeCodes();
    SavedData older = SavedData::Packaged("1.1");
    older.consent = true;
    older.usedCodes = {"AAAAA-AAAAA-AAAAA-AAAAA-AAAAA"};
    older.session_id = 5;
    older.access_token = "t-5";
    older.timesLaunched = 9;
    WriteSaveFile(older.ToJson());
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return Logged("All saved data cleared"); }));

    EXPECT_EQ(RequestsTo("DELETE", "/sessions/5"), 1u);
    const SavedData onDisk = SavedOnDisk();
    EXPECT_EQ(onDisk.version, KEYFINCH_VERSION);
    EXPECT_FALSE(onDisk.consent);
    EXPECT_TRUE(onDisk.usedCodes.empty());
    EXPECT_EQ(onDisk.timesLaunched, 0);
    EXPECT_FALSE(std::filesystem::exists(DataDir() / "saveData.txt.bad"));
}

TEST_F(SaveDataTest, SaveFileIsTheRecordsJsonAndOwnerOnly) {
    Launch();
    EXPECT_EQ(ReadSaveFile(), Saved().ToJson());
    const auto perms = std::filesystem::status(SavePath()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

}  // namespace
}  // namespace kftest

namespace kftest {
namespace {

// Counters at the top of their range stay there: a long-lived installation keeps starting, and
// the file keeps the largest value instead of a wrapped one.
TEST_F(SaveDataTest, CountersAtTheirLargestValueStayThere) {
    ServeCodes();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    SavedData full = SavedData::Packaged(KEYFINCH_VERSION);
    full.consent = true;
    full.firstLaunch = false;
    full.timesLaunched = kMax;
    full.launchAdCount = kMax;
    full.timesLostFocus = kMax;
    full.timesGotFocus = kMax;
    full.focusAdCount = kMax;
    WriteSaveFile(full.ToJson());
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 1; }));
    const SavedData onDisk = SavedOnDisk();
    EXPECT_EQ(onDisk.timesLaunched, kMax);
    EXPECT_EQ(onDisk.launchAdCount, kMax);
}

}  // namespace
}  // namespace kftest
