// keyfinch-server's administration commands, run as a person would run them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

using nlohmann::json;

// Each test has its own folder and database path, and each command is a process of its own. What
// one command leaves for the next therefore travels through the files in that folder.
class CliTest : public ::testing::Test {
protected:
    // Runs the real binary with the arguments, the input on its standard input, and the test's
    // database appended at the end. Tests that ask for help or name a database themselves pass
    // false for the last parameter.
    common::Result<kftest::ChildResult> Run(std::vector<std::string> args,
                                            std::optional<std::string> input = {}, bool withDatabase = true) {
        std::vector<std::string> argv{kftest::ServerProcess::BinaryPath().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        if (withDatabase) {
            argv.insert(argv.end(), {"--database", database_});
        }
        kftest::ChildOptions options;
        options.input = std::move(input);
        return kftest::RunChild(argv, options);
    }

    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(folder_.Path() / name) << text;
    }

    kftest::TempFolder folder_{"keyfinch-cli"};
    // Built from folder_, which has to be declared first because members are initialised in order
    // of declaration.
    std::string database_ = "sqlite:" + (folder_.Path() / "db.sqlite").string();
};

TEST_F(CliTest, HelpDescribesEveryCommand) {
    auto help = Run({"--help"}, {}, false);
    ASSERT_TRUE(help.ok());
    EXPECT_EQ(help.value().exitCode, 0);
    for (const char* command : {"serve", "account", "codes"}) {
        EXPECT_NE(help.value().output.find(command), std::string::npos) << command;
    }
    auto serve = Run({"serve", "--help"}, {}, false);
    for (const char* option : {"--listen", "--database", "--threads", "--tls-cert", "--tls-key",
                               "--access-lifetime", "--refresh-lifetime", "--read-timeout"}) {
        EXPECT_NE(serve.value().output.find(option), std::string::npos) << option;
    }
    // The help has to name the environment variable, since there is no option that takes a
    // password.
    auto add = Run({"account", "add", "--help"}, {}, false);
    EXPECT_NE(add.value().output.find("KEYFINCH_PASSWORD"), std::string::npos);
}

TEST_F(CliTest, AccountsAreAddedListedAndRemoved) {
    auto added =
        Run({"account", "add", "alice", "--role", "admin", "--password-cost", "minimum"}, "secret-one-two\n");
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added.value().exitCode, 0) << added.value().output;
    // The output is searched even though the command succeeded, because a prompt or a confirmation
    // could repeat the password.
    EXPECT_EQ(added.value().output.find("secret-one-two"), std::string::npos) << "never echoed";
    EXPECT_EQ(
        Run({"account", "add", "bob", "--role", "reader", "--password-cost", "minimum"}, "bobs-password\n")
            .value()
            .exitCode,
        0);

    // The name alone makes it a duplicate: role and password both differ. The listing below still
    // shows alice as admin, so the refused command changed nothing.
    auto duplicate = Run({"account", "add", "alice", "--role", "reader", "--password-cost", "minimum"},
                         "another-password\n");
    EXPECT_NE(duplicate.value().exitCode, 0);
    EXPECT_NE(duplicate.value().output.find("already exists"), std::string::npos) << duplicate.value().output;

    auto list = Run({"account", "list"});
    EXPECT_EQ(list.value().output, "alice\tadmin\nbob\treader\n");

    EXPECT_EQ(Run({"account", "remove", "bob"}).value().exitCode, 0);
    // Removing an account that is already gone is an error, not a silent success.
    EXPECT_NE(Run({"account", "remove", "bob"}).value().exitCode, 0);
    EXPECT_EQ(Run({"account", "list"}).value().output, "alice\tadmin\n");
}

TEST_F(CliTest, PasswordsNeverComeFromTheCommandLine) {
    EXPECT_NE(Run({"account", "add", "carol", "--role", "reader", "--password", "carols-password"}, "")
                  .value()
                  .exitCode,
              0);
    // With nothing on standard input the command exits with 2 and points to the variable that
    // could have supplied the password.
    auto empty = Run({"account", "add", "carol", "--role", "reader"}, "");
    EXPECT_EQ(empty.value().exitCode, 2);
    EXPECT_NE(empty.value().output.find("KEYFINCH_PASSWORD"), std::string::npos);
    EXPECT_NE(Run({"account", "add", "carol", "--role", "owner"}, "carols-password\n").value().exitCode, 0)
        << "unknown role";
    EXPECT_NE(Run({"account", "add", "bad name", "--role", "reader"}, "carols-password\n").value().exitCode,
              0);
    // Nothing was added: not even the database file was made.
    auto list = Run({"account", "list"});
    // Listing does not create a database, so its complaint shows that each refused add stopped
    // before making one.
    EXPECT_EQ(list.value().exitCode, 2);
    EXPECT_NE(list.value().output.find("no database at"), std::string::npos) << list.value().output;
}

// The account is removed by another process while the server runs on the same database.
TEST_F(CliTest, RemovingAnAccountEndsItsSessions) {
    kftest::ServerOptions options;
    options.database = database_;
    options.codesFile.clear();
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    ASSERT_EQ(login.value().status, 201);
    const std::string token = login.value().Json()["data"]["access_token"];
    // The token is used once before the removal, so the server has already accepted it by then. A
    // server that went on trusting that earlier answer would fail the last check.
    EXPECT_EQ(client.SendAuthorized("GET", "/codes", token).value().status, 200);
    EXPECT_EQ(Run({"account", "remove", "reader"}).value().exitCode, 0);
    // There is no waiting here: the first request after the removal must already be refused.
    EXPECT_EQ(client.SendAuthorized("GET", "/codes", token).value().status, 401);
}

TEST_F(CliTest, ImportIsAllOrNothingAndNamesTheBadElement) {
    WriteFile("empty.json", "[]");
    EXPECT_EQ(Run({"codes", "import", (folder_.Path() / "empty.json").string()}).value().output,
              "imported 0 codes\n");
    auto sample = json::parse(kftest::ReadWholeFile(kftest::ServerOptions::SampleCodesFile()));
    // Elements are counted from zero, so this is the fourth, and the message has to say "element
    // 3".
    sample[3]["game"] = "Borderlands 4";
    WriteFile("bad.json", sample.dump());
    auto bad = Run({"codes", "import", (folder_.Path() / "bad.json").string()});
    EXPECT_EQ(bad.value().exitCode, 1);
    EXPECT_NE(bad.value().output.find("element 3"), std::string::npos) << bad.value().output;
    EXPECT_NE(bad.value().output.find("\"game\""), std::string::npos) << bad.value().output;
    // The three valid codes ahead of the bad one must not have been stored either.
    EXPECT_EQ(json::parse(Run({"codes", "export"}).value().output), json::array());

    // Code texts are unique: a file that repeats one, or one that repeats a stored one, is refused whole.
    auto repeated = json::parse(kftest::ReadWholeFile(kftest::ServerOptions::SampleCodesFile()));
    // The file now holds 13 elements, the last a copy of the one at index 2.
    repeated.push_back(repeated[2]);
    WriteFile("repeated.json", repeated.dump());
    auto twice = Run({"codes", "import", (folder_.Path() / "repeated.json").string()});
    EXPECT_EQ(twice.value().exitCode, 1);
    EXPECT_NE(twice.value().output.find("code \"" + repeated[2]["code"].get<std::string>() +
                                        "\" appears more than once (nothing imported)"),
              std::string::npos)
        << twice.value().output;
    const auto sampleFile = kftest::ServerOptions::SampleCodesFile().string();
    ASSERT_EQ(Run({"codes", "import", sampleFile}).value().exitCode, 0);
    // The same file again: valid in itself, but its codes are stored by now. The message names the
    // id of the stored code it ran into.
    auto again = Run({"codes", "import", sampleFile});
    EXPECT_EQ(again.value().exitCode, 1);
    EXPECT_NE(again.value().output.find("is already stored, as id 1 (nothing imported)"), std::string::npos)
        << again.value().output;
    // The array still has the extra element added above, so one less is the size of the sample.
    // Neither refusal added or removed a code.
    EXPECT_EQ(json::parse(Run({"codes", "export"}).value().output).size(), repeated.size() - 1);

    // Broken JSON and a missing file exit with 1, as refused contents do. The value 2 marks, among
    // others, mistakes in the command line itself.
    WriteFile("not-json.json", "{\"code\":");
    EXPECT_EQ(Run({"codes", "import", (folder_.Path() / "not-json.json").string()}).value().exitCode, 1);
    EXPECT_EQ(Run({"codes", "import", (folder_.Path() / "missing.json").string()}).value().exitCode, 1);
}

TEST_F(CliTest, ExportReadsBackThroughImport) {
    const auto sampleFile = kftest::ServerOptions::SampleCodesFile().string();
    auto imported = Run({"codes", "import", sampleFile});
    EXPECT_EQ(imported.value().output, "imported 12 codes\n");
    const std::string exported = Run({"codes", "export"}).value().output;
    const auto bodies = json::parse(exported);
    ASSERT_EQ(bodies.size(), 12u);
    for (const auto& body : bodies) {
        // An exported code has only the six text fields that an import takes. The id is left out,
        // so the export does not depend on how rows were numbered.
        EXPECT_EQ(body.size(), 6u);
        for (const auto& [name, value] : body.items()) {
            EXPECT_TRUE(value.is_string()) << name;
        }
    }
    // Import from standard input, replacing what is there: same export again, not 24 codes.
    auto replaced = Run({"codes", "import", "-", "--replace"}, exported);
    EXPECT_EQ(replaced.value().exitCode, 0) << replaced.value().output;
    // Compared as text, so the order of the codes and the formatting must survive the round trip
    // as well as the values.
    EXPECT_EQ(Run({"codes", "export"}).value().output, exported);
}

TEST_F(CliTest, ServeRefusesABadListenAddressOrDatabase) {
    // An address without a port is a mistake in the command line and exits with 2.
    EXPECT_EQ(Run({"serve", "--listen", "localhost"}).value().exitCode, 2);
    // This command line is well formed but names a kind of database the server does not support,
    // which exits with 1. It brings its own --database, so Run must not append a second one.
    auto bad = Run({"serve", "--listen", "127.0.0.1:0", "--database", "mysql://x"}, {}, false);
    EXPECT_EQ(bad.value().exitCode, 1);
    EXPECT_NE(bad.value().output.find("sqlite:PATH"), std::string::npos) << bad.value().output;
}

}  // namespace

namespace {

// The same fixture under a second suite name, with nothing added.
class CliRulesTest : public CliTest {};

TEST_F(CliRulesTest, CommandLineErrorsExitTwoNamingTheWord) {
    struct Case {
        std::vector<std::string> args;
        const char* named;  // the output must contain this
    };
    const std::vector<Case> cases{
        {{"sever"}, "sever"},
        {{"codes", "frobnicate"}, "frobnicate"},
        {{"serve", "--bogus"}, "--bogus"},
        {{"serve", "--threads", "0"}, "--threads"},
        {{"serve", "--threads", "-3"}, "--threads"},
        {{"serve", "--threads", "many"}, "many"},
        {{"account", "add", "zed", "--role", "1"}, "1"},
        {{"account", "add", "zed", "--role", "owner"}, "owner"},
        {{"account", "add", "zed", "--role", "reader", "--password-cost", "2"}, "2"},
        {{"account", "list", "extra"}, "extra"},
        {{"serve", "--listen", "localhost"}, "localhost"},
    };
    for (const auto& c : cases) {
        // A password of valid length is supplied each time, so the account rows can fail only
        // because of their arguments. The rows with the role "1" and the cost "2" make sure that
        // only names are accepted, not the numbers behind them.
        auto run = Run(c.args, "long-enough-password\n");
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.value().exitCode, 2) << c.args[0] << " " << c.named << "\n" << run.value().output;
        EXPECT_NE(run.value().output.find(c.named), std::string::npos) << run.value().output;
    }
    // The help names the roles and costs, not the numbers behind them.
    const std::string help = Run({"account", "add", "--help"}, {}, false).value().output;
    EXPECT_NE(help.find("reader"), std::string::npos) << help;
    EXPECT_EQ(help.find("reader->"), std::string::npos) << help;
    EXPECT_EQ(help.find("->0"), std::string::npos) << help;
}

TEST_F(CliRulesTest, VersionIsPrinted) {
    auto version = Run({"--version"}, {}, false);
    EXPECT_EQ(version.value().exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed ahead of the name. What follows the major version is left open.
    EXPECT_EQ(version.value().output.rfind("keyfinch-server 1.", 0), 0u) << version.value().output;
}

// Length is counted in characters, not bytes. Eleven letters of two bytes each make 22 bytes and
// are still refused, while "twelve-chars" has exactly 12 and passes.
TEST_F(CliRulesTest, PasswordsHaveAtLeastTwelveCharacters) {
    struct Case {
        std::string password;
        int exitCode;
    };
    const std::vector<Case> cases{
        {"elevenchars", 2},
        {"twelve-chars", 0},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         2},  // 11, 22 bytes
    };
    int added = 0;
    for (const auto& c : cases) {
        // The role is written "Reader" here and listed as "reader" below, so its case does not
        // matter on input.
        auto run = Run({"account", "add", "user" + std::to_string(added), "--role", "Reader",
                        "--password-cost", "minimum"},
                       c.password + "\n");
        EXPECT_EQ(run.value().exitCode, c.exitCode) << c.password << "\n" << run.value().output;
        if (c.exitCode == 0) {
            // The number moves on only after a success. The first password is refused for user0,
            // the second is accepted for the same name, and the third is refused for user1. The
            // final listing would show any account a refusal had left behind.
            ++added;
        } else {
            EXPECT_NE(run.value().output.find("at least 12 characters"), std::string::npos);
        }
    }
    EXPECT_EQ(Run({"account", "list"}).value().output, "user0\treader\n");
}

TEST_F(CliRulesTest, OnlyAccountAddAndCodesImportCreateADatabase) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"account", "list"},
                                                 {"account", "remove", "bob"},
                                                 {"codes", "export"},
                                                 {"serve", "--listen", "127.0.0.1:0"}}) {
        auto run = Run(args);
        EXPECT_EQ(run.value().exitCode, 2) << args[0] << " " << args[1];
        EXPECT_NE(run.value().output.find("no database at"), std::string::npos) << run.value().output;
        // Checked after each command, so that one which created the file is caught at its own row
        // and does not make the next one succeed.
        EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "db.sqlite")) << args[0] << " " << args[1];
    }
    // serve --create starts on a new, empty database.
    kftest::ServerOptions options;
    options.database = database_;
    options.accounts.clear();
    options.codesFile.clear();
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    EXPECT_EQ(client.Send("GET", "/healthz", "").value().status, 200);
    ASSERT_TRUE(server.Stop().ok());
    // The same command that was refused above now succeeds, because the server has left a database
    // behind.
    EXPECT_EQ(Run({"account", "list"}).value().exitCode, 0);
}

TEST_F(CliRulesTest, ServeRefusesADatabaseItCannotWrite) {
    // The database is created first, so that the refusals below come from permissions and not from
    // a missing file.
    EXPECT_EQ(Run({"codes", "import", kftest::ServerOptions::SampleCodesFile().string()}).value().exitCode,
              0);
    const auto folder = folder_.Path();
    std::filesystem::permissions(folder / "db.sqlite", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
    const auto open = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec;
    // Others need to read and enter the folder, or the server running as another user could not
    // even reach the file and would fail for a different reason.
    std::filesystem::permissions(folder, open);
    // Root writes anything: the server then runs as nobody, whom these modes keep out.
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        // The file modes do not hold root back, so the command is started through setpriv with an
        // unprivileged user and group and no extra groups.
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    // The first pass has a read-only file in an ordinary folder, the second a writable file in a
    // read-only folder. Both must be found at startup and reported in the same words.
    for (const bool readOnlyFile : {true, false}) {
        if (!readOnlyFile) {
            // A writable file in a folder where SQLite cannot make its journal.
            std::filesystem::permissions(folder / "db.sqlite", std::filesystem::perms::all);
            std::filesystem::permissions(folder, open & ~std::filesystem::perms::owner_write);
        }
        std::vector<std::string> argv = prefix;
        // Put together by hand because the prefix has to come before the binary, which Run does
        // not allow for.
        argv.insert(argv.end(), {kftest::ServerProcess::BinaryPath().string(), "serve", "--listen",
                                 "127.0.0.1:0", "--database", database_});
        // A server that wrongly started would go on serving, so the time limit keeps the test from
        // hanging.
        auto run = kftest::RunChild(argv, {}, std::chrono::seconds(30));
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run.value().exitCode, 2) << run.value().output;
        EXPECT_NE(run.value().output.find("cannot be written"), std::string::npos) << run.value().output;
    }
    // Deleting what a folder holds needs write permission on the folder, so it is given back
    // before the temporary folder is cleaned up.
    std::filesystem::permissions(folder, open);
}

}  // namespace

namespace {

// The limit is 16 levels of nesting and includes the sixteenth. The deep part sits in a field that
// import does not know, so the nesting is the only thing that can be refused.
TEST_F(CliRulesTest, ImportRefusesFilesNestedPastTheLimit) {
    const std::string code = R"({"code":"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY","reward":"3 Golden Keys",)"
                             R"("platform":"Universal","game":"Borderlands 3","discovery":"now",)"
                             R"("expiry":"never","note":)";
    // The array and the code object are two levels; the note adds the rest.
    const auto file = [&](int depth) {
        // For a depth of 16 the note holds 14 nested arrays, for 17 it holds 15. The depth must be
        // at least 2, since a smaller one would wrap round to a huge unsigned length.
        const auto inner = static_cast<std::size_t>(depth - 2);
        return "[" + code + std::string(inner, '[') + std::string(inner, ']') + "}]";
    };
    struct Case {
        const char* what;
        std::string text;
        int exitCode;
        const char* says;
    };
    const std::vector<Case> cases{
        {"at the limit", file(16), 0, "imported 1 codes"},
        {"one past it", file(17), 1, "deeper than 16 levels"},
        {"100,000 deep", std::string(100'000, '[') + std::string(100'000, ']'), 1, "deeper than 16 levels"},
    };
    for (const auto& c : cases) {
        // The first row stores one code. The later ones ask to replace it, so they also show that
        // a refused file does not clear what was there.
        auto run = Run({"codes", "import", "-", "--replace"}, c.text);
        EXPECT_EQ(run.value().exitCode, c.exitCode) << c.what << "\n" << run.value().output;
        EXPECT_NE(run.value().output.find(c.says), std::string::npos) << c.what << "\n" << run.value().output;
        // The deepest input is 200,000 characters long, so a message that repeated it would be far
        // over this bound.
        EXPECT_LT(run.value().output.size(), 400u) << c.what << ": the message quotes no file whole";
    }
    EXPECT_EQ(json::parse(Run({"codes", "export"}).value().output).size(), 1u)
        << "the refusals changed nothing";
}

}  // namespace
