// The keyfinch program itself, run as a child process: headless scripts from a file and from
// standard input, the screen dump with its clipboard and opened-address lines, the screenshot
// mode, and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/model/SavedData.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

// Runs the built program once or more per test and judges it by its exit code, the text it prints
// and the files it leaves. Run gives the child a data folder inside the fixture's scratch folder
// and blanks the app's settings; three tests about a failing start call RunChild themselves with
// an environment of their own. The runs within one test share that data folder, so a save file
// left by one run decides which dialogs the next one starts with. A test that needs a certain
// state therefore removes the folder or writes the save file before it calls Run.
class KeyfinchCommandTest : public ::testing::Test {
protected:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    // With `apart`, standard error is kept out of ChildResult::output, in ChildResult::errors.
    kftest::ChildResult Run(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
                            const Environment& environment = {}, bool apart = false) {
        std::vector<std::string> argv{KEYFINCH_APP_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        kftest::ChildOptions options;
        // A fresh install with no code service configured, whatever the caller's environment holds.
        options.extraEnvironment = {{"KEYFINCH_DATA_DIR", (scratch / "data").string()},
                                    {"KEYFINCH_CONFIG", ""},
                                    {"KEYFINCH_API_ENDPOINT", ""},
                                    {"KEYFINCH_API_USERNAME", ""},
                                    {"KEYFINCH_API_PASSWORD", ""},
                                    {"KEYFINCH_ALLOW_INSECURE_HTTP", ""},
                                    {"KEYFINCH_DEBUG", ""}};
        // A caller's pair replaces the default of the same name instead of joining it, so each
        // name reaches the child once: {"KEYFINCH_DEBUG", "1"} first erases the blank entry, then
        // adds its own. If the caller repeats a name, the last value wins.
        for (const auto& [name, value] : environment) {
            std::erase_if(options.extraEnvironment, [&](const auto& entry) { return entry.first == name; });
            options.extraEnvironment.emplace_back(name, value);
        }
        options.input = std::move(input);
        options.separateErrors = apart;
        auto result = kftest::RunChild(argv, options, std::chrono::seconds(120));
        // EXPECT, not ASSERT: a fatal assertion returns void, which a function with a result can't
        // do. A child that couldn't be run is thus recorded as a failure here, and the test goes
        // on with an empty result.
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
        return result.ok() ? result.value() : kftest::ChildResult{};
    }
    // Every call overwrites the same steps.txt, so only one script exists at a time. The unnamed
    // stream closes at the end of its statement, which puts the text on disk before a child can
    // open the file.
    std::string ScriptFile(const std::string& steps) {
        const auto path = scratch / "steps.txt";
        std::ofstream(path) << steps;
        return path.string();
    }

    // GoogleTest builds a new fixture for each test, so no save file carries over from one test to
    // another. Only the folder itself exists at first; "data" below it is left to the program or
    // to the test.
    kftest::TempFolder scratch;
};

TEST_F(KeyfinchCommandTest, HeadlessScriptDumpsTheTermsDialog) {
    const auto result = Run({"--headless", "--script", ScriptFile("frames 30\ndump\n")});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Label \"We've updated our Terms\""), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Button \"Accept\""), std::string::npos) << result.output;
    // The script taps no link, so the dump must carry no line for an opened address.
    EXPECT_EQ(result.output.find("opened:"), std::string::npos);
    // The save file is written even though this script never accepts the terms.
    EXPECT_TRUE(std::filesystem::exists(scratch / "data" / "saveData.txt"));
    // The theme's status-bar colour, the packaged dark theme colour, is kept where a phone shows it.
    EXPECT_NE(result.output.find("status bar: #FF12141A\n"), std::string::npos) << result.output;
}

TEST_F(KeyfinchCommandTest, StepsFromStandardInputAndOpenedAddressesEndTheDump) {
    const auto result =
        Run({"--headless"}, "frames 30\ntap link:PrivacyPolicy\ntap Accept\nframes 30\ndump\n");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Label \"Welcome!\""), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Button \"I UNDERSTAND\""), std::string::npos);
    // The newline in front makes the match start at the beginning of a line, and comparing the
    // tail of the output proves that nothing is printed after it.
    const std::string last = "\nopened: https://keyfinch.example/privacy-policy\n";
    // Fatal, because the subtraction below is unsigned: with output shorter than the expected tail
    // it would wrap to a huge position and substr would throw.
    ASSERT_GE(result.output.size(), last.size());
    EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last) << result.output;
}

TEST_F(KeyfinchCommandTest, ScreenshotModeSavesAPngAndPrintsTheScreen) {
    const auto png = scratch / "shot.png";
    const auto result = Run({"--headless", "--screenshot", png.string(), "--seconds", "1"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Button \"Accept\""), std::string::npos) << result.output;
    std::ifstream file(png, std::ios::binary);
    // Zeroed so that a missing or short file compares as NUL bytes and fails the check instead of
    // reading leftovers.
    char magic[8] = {};
    file.read(magic, 8);
    // A PNG file starts with the byte 0x89 and then the letters PNG, hence the offset of one.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(KeyfinchCommandTest, ExitCodesTellWhatWentWrong) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> input;
        int exitCode;
        const char* says;
    };
    // Code 1 stands for a script that can't be read or whose step fails, 2 for a command line that
    // is refused. A failed step is named by its source and line: the tap is the second line of
    // standard input, so "stdin:2".
    const std::vector<Case> cases = {
        {"failed step", {"--headless"}, "frames 2\ntap Nothing Like This\n", 1, "stdin:2"},
        {"unknown option", {"--frobnicate"}, std::nullopt, 2, "frobnicate"},
        {"version", {"--version"}, std::nullopt, 0, "keyfinch " KEYFINCH_VERSION},
        {"script without headless", {"--script", "x.txt"}, std::nullopt, 2, "--headless"},
        {"missing script file",
         {"--headless", "--script", "/nonexistent/steps.txt"},
         std::nullopt,
         1,
         "steps.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Run(c.args, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
}

TEST_F(KeyfinchCommandTest, AnAccountThatIsNotUtf8StopsTheStart) {
    kftest::ChildOptions options;
    // In UTF-8 the byte E4 opens a three-byte sequence and needs continuation bytes after it; the
    // letter s is not one, so the password is malformed. The escape ends before that s because s
    // is no hexadecimal digit.
    options.extraEnvironment = {{"KEYFINCH_DATA_DIR", (scratch / "data").string()},
                                {"KEYFINCH_CONFIG", ""},
                                {"KEYFINCH_API_USERNAME", "reader"},
                                {"KEYFINCH_API_PASSWORD", "p\xe4ssword"}};
    auto result = kftest::RunChild({KEYFINCH_APP_BINARY, "--headless"}, options, std::chrono::seconds(60));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().exitCode, 3) << result.value().output;
    EXPECT_NE(result.value().output.find("KEYFINCH_API_PASSWORD is not valid UTF-8"), std::string::npos)
        << result.value().output;
}

// Counts matches that don't overlap, since the search resumes behind each hit: "aa" occurs twice
// in "aaaa". The part must not be empty, or the search would never move on.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST_F(KeyfinchCommandTest, StartSaysOnStderrWhyTheServiceCannotBeReached) {
    struct Case {
        const char* endpoint;
        const char* allowInsecure;
        const char* says;  // nullptr: nothing to say
    };
    // Plain http to another machine is reported unless the switch is "1"; the loopback address
    // needs no switch, and https passes without a word.
    const Case cases[] = {
        {"", "", "no code service configured"},
        {"not an address", "", "KEYFINCH_API_ENDPOINT is not usable"},
        {"http://192.0.2.7:8080", "", "plain http to 192.0.2.7"},
        {"http://192.0.2.7:8080", "1", nullptr},
        {"http://127.0.0.1:9", "", nullptr},
        {"https://codes.example", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const auto result =
            Run({"--headless"}, "frames 2\n",
                {{"KEYFINCH_API_ENDPOINT", c.endpoint}, {"KEYFINCH_ALLOW_INSECURE_HTTP", c.allowInsecure}},
                /*apart=*/true);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        // Counting the prefix, rather than just finding it, also catches a reason that is given
        // twice.
        EXPECT_EQ(CountOf(result.errors, "keyfinch: "), c.says != nullptr ? 1u : 0u) << result.errors;
        if (c.says != nullptr) {
            EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        }
        // The script has no dump step, so standard output must stay empty; this holds only because
        // the run keeps the two streams apart.
        EXPECT_EQ(result.output, "");
    }
}

TEST_F(KeyfinchCommandTest, LogGoesToStderrAndTheDumpAloneToStdout) {
    // Up to the first fetch, which fails at once since no service is configured.
    const std::string steps = "frames 30\ntap Accept\nframes 30\ntap I UNDERSTAND\nwait 1\ndump\n";
    const std::string debugLine = "Session doesn't exist, starting coroutine to create session...";
    const std::string warning = "PostSession not sent: ";
    struct Case {
        const char* debug;
        bool debugLines;
    };
    for (const Case c : {Case{"", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.debug);
        // The first pass accepts the terms and saves that. Without a fresh folder the second pass
        // would start without the terms dialog, and its "tap Accept" would fail.
        std::filesystem::remove_all(scratch / "data");
        const auto result = Run({"--headless"}, steps, {{"KEYFINCH_DEBUG", c.debug}}, /*apart=*/true);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        // The cause of the failure is there whatever the debug switch says; the debug lines only
        // when asked for.
        EXPECT_NE(result.errors.find(warning), std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.find(debugLine) != std::string::npos, c.debugLines) << result.errors;
        // Every line on stdout belongs to the dump.
        EXPECT_EQ(result.output.find(warning), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find(debugLine), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("[info]"), std::string::npos) << result.output;
        // Shows that the dump really ran; the absence checks above would also pass on empty
        // output.
        EXPECT_NE(result.output.find("Label \"Keyfinch\""), std::string::npos) << result.output;
    }
}

TEST_F(KeyfinchCommandTest, UnusableDataFolderStopsTheStart) {
    // A plain file stands where the data folder's parent should be, so no folder can be created
    // below it, whatever rights the user running the test has.
    std::ofstream(scratch / "file") << "x";
    kftest::ChildOptions options;
    options.extraEnvironment = {{"KEYFINCH_DATA_DIR", (scratch / "file" / "data").string()}};
    auto result = kftest::RunChild({KEYFINCH_APP_BINARY, "--headless"}, options, std::chrono::seconds(60));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().exitCode, 3) << result.value().output;
    EXPECT_NE(result.value().output.find("data folder"), std::string::npos) << result.value().output;
}

TEST_F(KeyfinchCommandTest, AScriptEndsWhereTheAppQuits) {
    // A returning user: the list shows at once, with no dialog in front of the menu.
    SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
    data.consent = true;
    data.firstLaunch = false;
    // The program hasn't run yet, and an output stream doesn't create missing folders.
    std::filesystem::create_directories(scratch / "data");
    std::ofstream(scratch / "data" / "saveData.txt") << data.ToJson();
    struct Case {
        const char* name;
        const char* steps;
        const char* note;  // empty: no note expected
    };
    // The note counts the steps left after the quitting one. In the first script "back" is step 2
    // of 4, which leaves 2; in the second "tap QUIT" is step 4 of 5, which leaves 1 and takes the
    // singular. With nothing left there is no note.
    const std::vector<Case> cases = {
        {"back on the list", "frames 10\nback\ndump\nframes 5\n",
         "stdin:2: the app quit at this step; 2 later steps were not run"},
        {"the menu's QUIT", "frames 10\ntap MENU\nwait 1\ntap QUIT\ndump\n",
         "stdin:4: the app quit at this step; 1 later step was not run"},
        {"QUIT as the last step", "frames 10\ntap MENU\nwait 1\ntap QUIT\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Run({"--headless"}, c.steps);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // The scripts that have a dump place it after the quitting step, so a MENU button in the
        // output would mean that the script ran on.
        EXPECT_EQ(result.output.find("Button \"MENU\""), std::string::npos) << result.output;  // no dump ran
        if (*c.note != '\0') {
            EXPECT_NE(result.output.find(c.note), std::string::npos) << result.output;
        } else {
            EXPECT_EQ(result.output.find("quit at this step"), std::string::npos) << result.output;
        }
    }
}

TEST_F(KeyfinchCommandTest, AWindowWithoutADisplayStopsTheStartAndPointsToHeadless) {
    struct Case {
        const char* name;
        const char* display;
    };
    for (const Case c : {Case{"no display set", ""}, Case{"a display nobody serves", ":193"}}) {
        SCOPED_TRACE(c.name);
        kftest::ChildOptions options;
        // The Wayland display and the SDL driver choice are blanked too, so that a desktop session
        // around the test can't provide a window by another way than DISPLAY.
        options.extraEnvironment = {{"KEYFINCH_DATA_DIR", (scratch / "data").string()},
                                    {"KEYFINCH_CONFIG", ""},
                                    {"KEYFINCH_API_ENDPOINT", ""},
                                    {"DISPLAY", c.display},
                                    {"WAYLAND_DISPLAY", ""},
                                    {"SDL_VIDEODRIVER", ""},
                                    // The system's D-Bus library keeps a buffer from SDL's probing.
                                    {"ASAN_OPTIONS", "detect_leaks=0"}};
        // Started without --headless, so the program has to try for a real window.
        auto result = kftest::RunChild({KEYFINCH_APP_BINARY}, options, std::chrono::seconds(30));
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value().exitCode, 3) << result.value().output;
        EXPECT_NE(result.value().output.find("no display"), std::string::npos) << result.value().output;
        EXPECT_NE(result.value().output.find("--headless"), std::string::npos) << result.value().output;
    }
}

}  // namespace
}  // namespace kftest
