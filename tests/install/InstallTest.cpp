// The programs as a user installs them: `cmake --install` into a temporary prefix, the prefix moved
// elsewhere, and both programs run from their new place, the app finding its assets beside itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// Tests share the installed tree through the static folder_, while data_ belongs to the fixture
// object and so is new for each test. A test that changes an installed file has to put it back, or
// the tests that run after it see the change.
class InstallTest : public ::testing::Test {
protected:
    // One install for the whole suite: it copies a few megabytes and is the same for every test.
    static void SetUpTestSuite() {
        // Has to come first: FirstPrefix() and Prefix() both dereference folder_, which is null
        // outside the suite's set-up and tear-down.
        folder_ = new kftest::TempFolder("keyfinch-install");
        const fs::path first = FirstPrefix();
        auto installed = kftest::RunChild(
            {KEYFINCH_CMAKE_COMMAND, "--install", KEYFINCH_BINARY_DIR, "--prefix", first.string()}, {});
        // A fatal assertion returns from this function, so after a failed install the rename below
        // is not tried. This check also guards the value() calls on the next line.
        ASSERT_TRUE(installed.ok()) << installed.error();
        ASSERT_EQ(installed.value().exitCode, 0) << installed.value().output;
        // Moved after installing: nothing may point back at the first prefix or the build tree.
        fs::rename(first, Prefix());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Both prefixes lie in one temporary folder, so the move is a plain rename within a file
    // system. After it this path no longer exists, but it still serves to build the text that the
    // install wrote into the service unit.
    static fs::path FirstPrefix() { return folder_->Path() / "first"; }
    static fs::path Prefix() { return folder_->Path() / "moved"; }

    // Runs the moved app with `args` and feeds it `input`. The program's own path is put in front,
    // so callers pass only the options.
    kftest::ChildResult RunApp(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), (Prefix() / "bin" / "keyfinch").string());
        kftest::ChildOptions options;
        // The data directory lies in this test's own folder: two runs within one test share what
        // the app saves, runs of different tests do not.
        options.extraEnvironment = {{"KEYFINCH_DATA_DIR", (data_.Path() / "data").string()},
                                    {"KEYFINCH_CONFIG", ""},
                                    {"KEYFINCH_API_ENDPOINT", ""},
                                    {"KEYFINCH_API_USERNAME", ""},
                                    {"KEYFINCH_API_PASSWORD", ""}};
        options.input = input;
        auto result = kftest::RunChild(args, options, std::chrono::seconds(120));
        // EXPECT, because ASSERT returns without a value and does not compile in a function that
        // returns a result. When the child could not be run, the caller goes on with a default
        // ChildResult.
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
        return result.ok() ? result.value() : kftest::ChildResult{};
    }

    static kftest::TempFolder* folder_;
    kftest::TempFolder data_{"keyfinch-install-data"};
};

kftest::TempFolder* InstallTest::folder_ = nullptr;

TEST_F(InstallTest, PutsEveryFileWhereTheDesktopAndSystemdLookForIt) {
    const std::vector<std::string> files{
        "bin/keyfinch",
        "bin/keyfinch-server",
        "share/keyfinch/settings.json",
        "share/keyfinch/icon.png",
        "share/keyfinch/fonts/DejaVuSans.ttf",
        "share/keyfinch/fonts/DejaVuSans-Bold.ttf",
        "share/applications/keyfinch.desktop",
        "share/icons/hicolor/48x48/apps/keyfinch.png",
        "share/icons/hicolor/256x256/apps/keyfinch.png",
        "share/icons/hicolor/scalable/apps/keyfinch.svg",
        "lib/systemd/system/keyfinch-server.service",
        "lib/sysusers.d/keyfinch-server.conf",
        "share/doc/keyfinch-server/nginx-keyfinch.conf",
        "share/doc/keyfinch-server/nginx-keyfinch-cluster.conf",
        "share/doc/keyfinch-server/keyfinch-server.env.example",
        "share/doc/keyfinch-server/openapi.yaml",
        "etc/keyfinch/keyfinch-server.conf",
        "share/doc/keyfinch-server/fail2ban/keyfinch-server.filter.conf",
        "share/doc/keyfinch-server/mqtt/mosquitto.conf",
        "share/keyfinch-server/web/index.html",
        "share/keyfinch-server/web/app.js",
        "share/keyfinch-server/web/sw.js",
        "share/keyfinch-server/web/manifest.webmanifest",
    };
    // EXPECT keeps the loop going, so one run names every missing file. A folder in a file's place
    // fails too.
    for (const std::string& file : files) {
        EXPECT_TRUE(fs::is_regular_file(Prefix() / file)) << file;
    }
    // systemd needs absolute paths: the unit names the program in the prefix it was installed into.
    const std::string unit = kftest::ReadWholeFile(Prefix() / "lib/systemd/system/keyfinch-server.service");
    // The rename changes no file contents, so the unit still holds the first prefix. The variable
    // at the end is expected literally, since systemd replaces it when it starts the service.
    const std::string execStart =
        "\nExecStart=" + (FirstPrefix() / "bin/keyfinch-server").string() + " --config " +
        (FirstPrefix() / "etc/keyfinch/keyfinch-server.conf").string() + " serve $KEYFINCH_SERVE_OPTIONS\n";
    EXPECT_NE(unit.find(execStart), std::string::npos) << unit;
    // The line breaks on both sides make this match a whole line: `User=keyfinch2` or a commented
    // `#User=keyfinch` would not pass.
    EXPECT_NE(unit.find("\nUser=keyfinch\n"), std::string::npos) << unit;
    const std::string desktop = kftest::ReadWholeFile(Prefix() / "share/applications/keyfinch.desktop");
    // The command has no folder, so the desktop finds it through PATH and the entry holds wherever
    // the prefix lies.
    EXPECT_NE(desktop.find("\nExec=keyfinch\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nIcon=keyfinch\n"), std::string::npos) << desktop;
}

// systemd's own rating of the unit's sandbox: 2.0 or lower ("OK"), as systemd-analyze scores it.
TEST_F(InstallTest, TheServiceUnitIsSandboxedToAnExposureOfTwoOrLess) {
    const fs::path analyze = "/usr/bin/systemd-analyze";
    // A machine without the tool reports a skip instead of a failure. The skip returns from the
    // test, so the checks of the unit's text at the end do not run there either.
    if (!fs::exists(analyze)) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    // The threshold is in tenths, so 20 stands for an exposure of 2.0, and a higher score makes
    // the tool exit with an error. Offline mode rates the file at the given path, so the unit need
    // not be loaded in a running systemd.
    auto result = kftest::RunChild({analyze.string(), "security", "--offline=true", "--threshold=20",
                                    (Prefix() / "lib/systemd/system/keyfinch-server.service").string()},
                                   {});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().exitCode, 0) << result.value().output;
    const std::string unit = kftest::ReadWholeFile(Prefix() / "lib/systemd/system/keyfinch-server.service");
    EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos) << unit;
}

TEST_F(InstallTest, TheDesktopEntryPassesTheFreedesktopValidator) {
    const fs::path validator = "/usr/bin/desktop-file-validate";
    if (!fs::exists(validator)) {
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh test installs it)";
    }
    auto result = kftest::RunChild(
        {validator.string(), (Prefix() / "share/applications/keyfinch.desktop").string()}, {});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().exitCode, 0) << result.value().output;
    // Checked apart from the exit code, because the validator can print warnings and still exit
    // with 0.
    EXPECT_EQ(result.value().output, "") << "no warnings or hints either";
}

// One version, the build's, in both programs and in the API document the package ships.
TEST_F(InstallTest, BothProgramsRunFromTheMovedPrefixAndTellTheBuildsVersion) {
    for (const std::string program : {"keyfinch", "keyfinch-server"}) {
        auto result = kftest::RunChild({(Prefix() / "bin" / program).string(), "--version"}, {});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value().exitCode, 0) << program << ": " << result.value().output;
        // The version macro has to be a string literal, as it is joined with its neighbours at
        // compile time. The comparison is exact, so any further line of output fails.
        EXPECT_EQ(result.value().output, program + " " KEYFINCH_PROJECT_VERSION "\n");
    }
    const std::string document = kftest::ReadWholeFile(Prefix() / "share/doc/keyfinch-server/openapi.yaml");
    std::smatch version;
    // Steps over the indented lines after `info:` to the first `version:` indented by exactly two
    // spaces. An unindented line ends the block, so a version key in another part of the document
    // cannot match. ASSERT, since version[1] is read next.
    ASSERT_TRUE(std::regex_search(document, version, std::regex("\ninfo:\n(?:  .*\n)*?  version: (.*)\n")));
    EXPECT_EQ(version[1], KEYFINCH_PROJECT_VERSION);
}

TEST_F(InstallTest, TheMovedAppTakesScreenshotsWithItsInstalledAssets) {
    const fs::path shot = data_.Path() / "shot.png";
    const auto result = RunApp({"--headless", "--screenshot", shot.string(), "--seconds", "0.5"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Label \"We've updated our Terms\""), std::string::npos) << result.output;
    // ASSERT, because file_size throws when the file is missing.
    ASSERT_TRUE(fs::is_regular_file(shot));
    EXPECT_GT(fs::file_size(shot), 1000u);
}

TEST_F(InstallTest, InstalledSettingsAreReadAndAssetsOnTheCommandLineWin) {
    // A changed address in the installed settings shows that the app reads its own share/keyfinch,
    // not the source tree it was built from.
    const fs::path settingsFile = Prefix() / "share/keyfinch/settings.json";
    std::string settings = kftest::ReadWholeFile(settingsFile);
    const std::string original = "https://keyfinch.example/privacy-policy";
    const auto at = settings.find(original);
    ASSERT_NE(at, std::string::npos);
    // Kept to restore the shared install. The assertion above comes before the first write, so its
    // early return leaves the file as it was, and the results are checked only after the restore.
    const std::string saved = settings;
    settings.replace(at, original.size(), "https://installed.example/privacy");
    // The temporary stream closes at the end of the statement, so the new text is in the file
    // before the app starts.
    std::ofstream(settingsFile, std::ios::trunc) << settings;

    // Both runs get the same steps and differ only in `--assets`, so a different opened address
    // can come only from the settings they read.
    const std::string steps = "frames 30\ntap link:PrivacyPolicy\ndump\n";
    const auto installed = RunApp({"--headless"}, steps);
    const auto chosen = RunApp({"--headless", "--assets", KEYFINCH_SOURCE_DIR "/assets"}, steps);
    std::ofstream(settingsFile, std::ios::trunc) << saved;

    EXPECT_EQ(installed.exitCode, 0) << installed.output;
    EXPECT_NE(installed.output.find("opened: https://installed.example/privacy\n"), std::string::npos)
        << installed.output;
    EXPECT_EQ(chosen.exitCode, 0) << chosen.output;
    // The installed file still held the changed address during this run, so the original one must
    // have come from the folder given on the command line.
    EXPECT_NE(chosen.output.find("opened: " + original + "\n"), std::string::npos) << chosen.output;
}

}  // namespace
