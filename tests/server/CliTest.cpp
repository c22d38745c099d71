// keyfinch-server's administration commands, run as a person would run them.
#include <gtest/gtest.h>

#include <fstream>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

using nlohmann::json;

class CliTest : public ::testing::Test {
protected:
    kf::Result<kftest::ChildResult> Run(std::vector<std::string> args, std::optional<std::string> input = {},
                                        bool withDatabase = true) {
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
    auto add = Run({"account", "add", "--help"}, {}, false);
    EXPECT_NE(add.value().output.find("KEYFINCH_PASSWORD"), std::string::npos);
}

TEST_F(CliTest, AccountsAreAddedListedAndRemoved) {
    auto added =
        Run({"account", "add", "alice", "--role", "admin", "--password-cost", "minimum"}, "secret-one\n");
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(added.value().exitCode, 0) << added.value().output;
    EXPECT_EQ(added.value().output.find("secret-one"), std::string::npos) << "never echoed";
    EXPECT_EQ(Run({"account", "add", "bob", "--role", "reader", "--password-cost", "minimum"}, "pw\n")
                  .value()
                  .exitCode,
              0);

    auto duplicate =
        Run({"account", "add", "alice", "--role", "reader", "--password-cost", "minimum"}, "x\n");
    EXPECT_NE(duplicate.value().exitCode, 0);
    EXPECT_NE(duplicate.value().output.find("already exists"), std::string::npos) << duplicate.value().output;

    auto list = Run({"account", "list"});
    EXPECT_EQ(list.value().output, "alice\tadmin\nbob\treader\n");

    EXPECT_EQ(Run({"account", "remove", "bob"}).value().exitCode, 0);
    EXPECT_NE(Run({"account", "remove", "bob"}).value().exitCode, 0);
    EXPECT_EQ(Run({"account", "list"}).value().output, "alice\tadmin\n");
}

TEST_F(CliTest, PasswordsNeverComeFromTheCommandLine) {
    EXPECT_NE(Run({"account", "add", "carol", "--role", "reader", "--password", "pw"}, "").value().exitCode,
              0);
    auto empty = Run({"account", "add", "carol", "--role", "reader"}, "");
    EXPECT_EQ(empty.value().exitCode, 2);
    EXPECT_NE(empty.value().output.find("KEYFINCH_PASSWORD"), std::string::npos);
    EXPECT_NE(Run({"account", "add", "carol", "--role", "owner"}, "pw\n").value().exitCode, 0)
        << "unknown role";
    EXPECT_NE(Run({"account", "add", "bad name", "--role", "reader"}, "pw\n").value().exitCode, 0);
    EXPECT_EQ(Run({"account", "list"}).value().output, "");
}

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
    EXPECT_EQ(client.SendAuthorized("GET", "/codes", token).value().status, 200);
    EXPECT_EQ(Run({"account", "remove", "reader"}).value().exitCode, 0);
    EXPECT_EQ(client.SendAuthorized("GET", "/codes", token).value().status, 401);
}

TEST_F(CliTest, ImportIsAllOrNothingAndNamesTheBadElement) {
    auto sample = json::parse(kftest::ReadWholeFile(kftest::ServerOptions::SampleCodesFile()));
    sample[3]["game"] = "Borderlands 4";
    WriteFile("bad.json", sample.dump());
    auto bad = Run({"codes", "import", (folder_.Path() / "bad.json").string()});
    EXPECT_EQ(bad.value().exitCode, 1);
    EXPECT_NE(bad.value().output.find("element 3"), std::string::npos) << bad.value().output;
    EXPECT_NE(bad.value().output.find("\"game\""), std::string::npos) << bad.value().output;
    EXPECT_EQ(json::parse(Run({"codes", "export"}).value().output), json::array());

    // Code texts are unique: a file that repeats one, or one that repeats a stored one, is refused whole.
    auto repeated = json::parse(kftest::ReadWholeFile(kftest::ServerOptions::SampleCodesFile()));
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
    auto again = Run({"codes", "import", sampleFile});
    EXPECT_EQ(again.value().exitCode, 1);
    EXPECT_NE(again.value().output.find("is already stored, as id 1 (nothing imported)"), std::string::npos)
        << again.value().output;
    EXPECT_EQ(json::parse(Run({"codes", "export"}).value().output).size(), repeated.size() - 1);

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
        EXPECT_EQ(body.size(), 6u);
        for (const auto& [name, value] : body.items()) {
            EXPECT_TRUE(value.is_string()) << name;
        }
    }
    // Import from standard input, replacing what is there: same export again, not 24 codes.
    auto replaced = Run({"codes", "import", "-", "--replace"}, exported);
    EXPECT_EQ(replaced.value().exitCode, 0) << replaced.value().output;
    EXPECT_EQ(Run({"codes", "export"}).value().output, exported);
}

TEST_F(CliTest, ServeRefusesABadListenAddressOrDatabase) {
    EXPECT_EQ(Run({"serve", "--listen", "localhost"}).value().exitCode, 2);
    auto bad = Run({"serve", "--listen", "127.0.0.1:0", "--database", "mysql://x"}, {}, false);
    EXPECT_EQ(bad.value().exitCode, 1);
    EXPECT_NE(bad.value().output.find("sqlite:PATH"), std::string::npos) << bad.value().output;
}

}  // namespace
