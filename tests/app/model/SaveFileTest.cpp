/*
 * Checks the file that holds the saved record: writing, reading, deleting and moving a damaged
 * copy aside, each against a real temporary folder. The main promise is that a write replaces the
 * whole file or leaves the old one, which the last test tries by killing a writing process again
 * and again. The other tests cover owner-only permissions, error texts that name the path, and the
 * sequence of delete, clear and save after a version change.
 */
#include "app/model/SaveFile.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "app/model/SavedData.h"
#include "support/TempFolder.h"

namespace kf {
namespace {

namespace fs = std::filesystem;

// Reads the raw bytes without going through SaveFile, so a test does not rely on the class it
// checks. A file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plants file content directly, with the default permissions of a new file. The temporary stream
// closes at the end of the statement, so the text is on file before the next step.
void Spill(const fs::path& path, const std::string& text) {
    std::ofstream{path, std::ios::binary} << text;
}

// Keeps the permission bits along with set-user-ID, set-group-ID and sticky, so a comparison with
// 0600 also rules those out.
unsigned Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Builds a record that can be told apart by its number: variant 3 has session 103, a token of 64
// letters d and 1 + 3 * 700 = 2101 used codes.
SavedData Record(int variant) {
    SavedData data = SavedData::Packaged("1.2");
    data.consent = true;
    data.timesLaunched = variant;
    data.session_id = 100 + variant;
    data.access_token = std::string(64, static_cast<char>('a' + variant));
    // Different sizes, so a torn write could not pass for a whole one.
    data.usedCodes.assign(static_cast<std::size_t>(1 + variant * 700), "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY");
    return data;
}

// Kills and reaps the writer however the test leaves its loop, so no child outlives it.
struct ChildGuard {
    // Any value not above zero means there is nothing to reap. This matters because kill with -1
    // would signal every process the user may signal.
    pid_t pid = -1;
    ~ChildGuard() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

class SaveFileTest : public ::testing::Test {
protected:
    kftest::TempFolder dir;
    SaveFile file{dir / "saveData.txt"};
};

TEST_F(SaveFileTest, WrittenRecordReadsBackWithEveryField) {
    EXPECT_FALSE(file.Exists());
    const SavedData original = Record(3);
    ASSERT_TRUE(file.Write(original.ToJson()));
    EXPECT_TRUE(file.Exists());

    const auto text = file.Read();
    ASSERT_TRUE(text) << text.error();
    SavedData loaded;
    ASSERT_TRUE(loaded.OverwriteFromJson(*text));
    EXPECT_EQ(loaded, original);
    // Only the file itself is left behind: no temporary copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1);
}

TEST_F(SaveFileTest, FileIsReadableByItsOwnerOnly) {
    // With the mask cleared the system takes no permission bits away, so 0600 can only come from
    // the mode the writer itself sets.
    const mode_t old = ::umask(0);
    ASSERT_TRUE(file.Write("{}"));
    ::umask(old);
    EXPECT_EQ(Mode(file.Path()), 0600u);

    // A file an older build left world-readable is replaced by a private one.
    fs::remove(file.Path());
    // The existing file gets mode 0644 below. Opening and truncating it would keep that mode, so
    // the write has to replace it or change its permissions.
    Spill(file.Path(), "{}");
    fs::permissions(file.Path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
    ASSERT_TRUE(file.Write("{\"consent\":true}"));
    EXPECT_EQ(Mode(file.Path()), 0600u);
    EXPECT_EQ(Slurp(file.Path()), "{\"consent\":true}");
}

TEST_F(SaveFileTest, ReadAndWriteFailuresDescribeThePath) {
    const auto missing = file.Read();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find(file.Path().string()), std::string::npos) << missing.error();

    // A folder where the file should be: it cannot be read, and a write must not destroy it.
    fs::create_directory(file.Path());
    // Exists reports that something is at the path, even if it is a folder.
    EXPECT_TRUE(file.Exists());
    const auto unreadable = file.Read();
    ASSERT_FALSE(unreadable);
    EXPECT_NE(unreadable.error().find("saveData.txt"), std::string::npos) << unreadable.error();
    const common::Status write = file.Write("{}");
    EXPECT_FALSE(write);
    EXPECT_FALSE(write.error().empty());
    // The failed write must leave the folder in place and must also remove its own temporary file,
    // as the next check shows.
    EXPECT_TRUE(fs::is_directory(file.Path()));
    EXPECT_FALSE(fs::exists(dir / "saveData.txt.tmp"));

    // Missing parent folders are an error; Write does not create them.
    SaveFile nowhere{dir / "no" / "such" / "saveData.txt"};
    EXPECT_FALSE(nowhere.Write("{}"));
}

TEST_F(SaveFileTest, MoveAsideKeepsTheLatestBadCopy) {
    EXPECT_TRUE(file.MoveAside());  // nothing to move

    Spill(file.Path(), "{\"consent\":tr");
    ASSERT_TRUE(file.MoveAside());
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.BadCopyPath(), dir / "saveData.txt.bad");
    EXPECT_EQ(Slurp(file.BadCopyPath()), "{\"consent\":tr");

    // A second bad file replaces the first copy, so at most one is kept and moving aside does not
    // fail because the name is taken.
    Spill(file.Path(), "second bad text");
    ASSERT_TRUE(file.MoveAside());
    EXPECT_EQ(Slurp(file.BadCopyPath()), "second bad text");

    // The clearing that follows writes a fresh file; the bad copy stays for recovery by hand.
    ASSERT_TRUE(file.Write(SavedData::Packaged("1.2").ToJson()));
    EXPECT_EQ(Slurp(file.BadCopyPath()), "second bad text");
}

TEST_F(SaveFileTest, DeleteRemovesTheFileAndToleratesItsAbsence) {
    // Deleting a file that is not there counts as success, so callers need not check first.
    EXPECT_TRUE(file.Delete());
    ASSERT_TRUE(file.Write("{}"));
    EXPECT_TRUE(file.Delete());
    EXPECT_FALSE(file.Exists());
}

TEST_F(SaveFileTest, FileOfAnOlderVersionLoadsAndThenClearsToTheRunningVersion) {
    SavedData old = Record(1);
    old.version = "1.1";
    ASSERT_TRUE(file.Write(old.ToJson()));

    // Starts at version 1.2, so reading 1.1 afterwards proves that the stored version overwrites
    // the running one. That difference is what a caller can detect.
    SavedData data = SavedData::Packaged("1.2");
    const auto text = file.Read();
    ASSERT_TRUE(text);
    ASSERT_TRUE(data.OverwriteFromJson(*text));
    EXPECT_EQ(data.version, "1.1");
    EXPECT_TRUE(data.consent);

    // What the controller does on the mismatch: delete, clear, save.
    ASSERT_TRUE(file.Delete());
    data.Clear("1.2");
    ASSERT_TRUE(file.Write(data.ToJson()));
    SavedData reloaded;
    ASSERT_TRUE(reloaded.OverwriteFromJson(file.Read().value()));
    EXPECT_EQ(reloaded, SavedData::Packaged("1.2"));
    EXPECT_FALSE(reloaded.consent);
}

// A writer killed at random moments, many times: the file must always hold one whole record.
TEST_F(SaveFileTest, KilledWriterLeavesTheOldOrTheNewRecord) {
    // The complete set of texts a reader may ever find in the file. One of them is written before
    // the first kill, so even a writer killed at once leaves a valid record.
    std::vector<std::string> texts;
    for (int variant = 0; variant < 4; ++variant) {
        texts.push_back(Record(variant).ToJson());
    }
    ASSERT_TRUE(file.Write(texts[0]));

    // The fixed seed repeats the same delays on each run, though the point each kill hits still
    // depends on scheduling.
    std::mt19937 random{20240615};
    std::uniform_int_distribution<int> delayMicroseconds{0, 4000};
    for (int iteration = 0; iteration < 50; ++iteration) {
        // The child reports through this pipe that it is running, so the random delay does not get
        // used up by process start.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            const char started = 's';
            (void)!::write(ready[1], &started, 1);
            // Writes without end until killed. The start moves with the iteration: iteration 5
            // begins with text 1, then goes on to 2, 3 and 0.
            for (std::size_t n = static_cast<std::size_t>(iteration);; ++n) {
                (void)file.Write(texts[n % texts.size()]);
            }
        }
        ChildGuard guard{child};
        ::close(ready[1]);
        char started = 0;
        // Blocks until the child has started. The parent has closed its own write end, so a child
        // that dies early gives end of file here instead of a hang.
        ASSERT_EQ(::read(ready[0], &started, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child is already reaped and its number may be reused, so the guard must not signal
        // it again.
        guard.pid = -1;
        // The writer's loop has no exit, so any end other than by a signal means the test did not
        // exercise what it should.
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto text = file.Read();
        ASSERT_TRUE(text) << text.error();
        SavedData loaded;
        ASSERT_TRUE(loaded.OverwriteFromJson(*text)) << "iteration " << iteration;
        // Parsing alone is not enough: the bytes must equal one of the written texts, which rules
        // out a mixture of two records that happens to parse.
        EXPECT_NE(std::find(texts.begin(), texts.end(), *text), texts.end()) << "iteration " << iteration;
        EXPECT_EQ(Mode(file.Path()), 0600u);
    }
}

}  // namespace
}  // namespace kf
