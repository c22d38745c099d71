/*
 * Loads settings from environment variables and from an optional file that KEYFINCH_CONFIG names,
 * in either name=value lines or JSON. Load takes no arguments, so a test first arranges the
 * environment and the file, then calls Load, and then checks the fields or the error text. The
 * fixture clears the known variables beforehand, so the outcome depends only on what the test
 * itself sets.
 */
#include "platform/RuntimeConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "support/ScopedEnvironment.h"
#include "support/ScratchDir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The fixture unsets these before a test body runs. A variable that Load reads but that is absent
// here would let the settings of the developer's own shell change the results, so a new setting
// belongs in this list too.
constexpr std::array<const char*, 7> kVariables{
    "KEYFINCH_CONFIG",
    "KEYFINCH_API_ENDPOINT",
    "KEYFINCH_CODES_PATH",
    "KEYFINCH_API_USERNAME",
    "KEYFINCH_API_PASSWORD",
    "KEYFINCH_PUSH_SERVER_KEY",
    "KEYFINCH_ALLOW_INSECURE_HTTP",
};

class RuntimeConfigTest : public ::testing::Test {
protected:
    RuntimeConfigTest() {
        for (const char* name : kVariables) {
            env.Unset(name);
        }
    }

    void UseFile(const std::string& text) {
        const auto path = dir / "keyfinch.conf";
        // The stream is a temporary that dies at the end of the statement, which flushes and
        // closes the file before Load opens it. Opening also truncates, so a second call in the
        // same test replaces the earlier text.
        std::ofstream{path} << text;
        env.Set("KEYFINCH_CONFIG", path.string());
    }

    testsupport::ScopedEnvironment env;
    testsupport::ScratchDir dir;
};

TEST_F(RuntimeConfigTest, NothingConfiguredLeavesEverythingEmpty) {
    const auto config = RuntimeConfig::Load();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->apiEndpoint, "");
    EXPECT_EQ(config->codesPath, "");
    EXPECT_EQ(config->apiUsername, "");
    EXPECT_EQ(config->apiPassword, "");
    EXPECT_EQ(config->pushServerKey, "");
    EXPECT_FALSE(config->allowInsecureHttp);
}

TEST_F(RuntimeConfigTest, EnvironmentWinsOverTheFile) {
    // The lines cover a comment, a blank line, spaces around the equals sign, both kinds of quotes
    // and an unknown name. Only the first equals sign divides a line:
    // KEYFINCH_PUSH_SERVER_KEY=key=abc must give the value key=abc.
    UseFile(
        "# administrator installation\n"
        "KEYFINCH_API_ENDPOINT = https://codes.example:8443\n"
        "\n"
        "KEYFINCH_CODES_PATH=\"/v1/codes\"\n"
        "KEYFINCH_API_USERNAME='reader'\n"
        "KEYFINCH_API_PASSWORD=from file=with equals\n"
        "KEYFINCH_PUSH_SERVER_KEY=key=abc\n"
        "KEYFINCH_ALLOW_INSECURE_HTTP=yes\n"
        "SOMETHING_ELSE=ignored\n");
    env.Set("KEYFINCH_API_ENDPOINT", "http://127.0.0.1:9000");
    env.Set("KEYFINCH_API_PASSWORD", "from environment");
    env.Set("KEYFINCH_API_USERNAME", "");  // empty counts as unset
    // The file says yes, so this shows that a false value from the environment counts as set and
    // still overrides the file.
    env.Set("KEYFINCH_ALLOW_INSECURE_HTTP", "0");

    const auto config = RuntimeConfig::Load();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->apiEndpoint, "http://127.0.0.1:9000");
    EXPECT_EQ(config->codesPath, "/v1/codes");
    EXPECT_EQ(config->apiUsername, "reader");
    EXPECT_EQ(config->apiPassword, "from environment");
    EXPECT_EQ(config->pushServerKey, "key=abc");
    EXPECT_FALSE(config->allowInsecureHttp);
}

TEST_F(RuntimeConfigTest, JsonFileIsReadToo) {
    // The text starts with spaces, so JSON has to be recognised past leading blanks. The flag is a
    // JSON boolean here, not a word in quotes.
    UseFile(R"(  {"KEYFINCH_API_ENDPOINT":"https://codes.example","KEYFINCH_API_PASSWORD":"p",
                  "KEYFINCH_ALLOW_INSECURE_HTTP":true,"comment":"ignored"})");
    const auto config = RuntimeConfig::Load();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->apiEndpoint, "https://codes.example");
    EXPECT_EQ(config->apiPassword, "p");
    EXPECT_TRUE(config->allowInsecureHttp);
}

TEST_F(RuntimeConfigTest, FlagAcceptsTheUsualWords) {
    // The mixed capitals show that the words are matched without regard to case.
    const std::array<std::pair<const char*, bool>, 8> words{{{"1", true},
                                                             {"TRUE", true},
                                                             {"yes", true},
                                                             {"On", true},
                                                             {"0", false},
                                                             {"false", false},
                                                             {"NO", false},
                                                             {"off", false}}};
    for (const auto& [word, expected] : words) {
        env.Set("KEYFINCH_ALLOW_INSECURE_HTTP", word);
        const auto config = RuntimeConfig::Load();
        ASSERT_TRUE(config) << word;
        EXPECT_EQ(config->allowInsecureHttp, expected) << word;
    }
    // An unknown word makes the whole load fail instead of quietly reading as false, and the
    // message names the variable to correct.
    env.Set("KEYFINCH_ALLOW_INSECURE_HTTP", "sure");
    const auto bad = RuntimeConfig::Load();
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), HasSubstr("KEYFINCH_ALLOW_INSECURE_HTTP"));
}

TEST_F(RuntimeConfigTest, BadFilesAreErrorsNamingTheFile) {
    // With KEYFINCH_CONFIG unset, Load succeeds with empty fields, but a file that is named and
    // does not exist is an error.
    env.Set("KEYFINCH_CONFIG", (dir / "missing.conf").string());
    auto config = RuntimeConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("missing.conf"));

    UseFile("KEYFINCH_API_ENDPOINT=https://x\njust some words\n");
    config = RuntimeConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("line 2"));

    // A number stands where text is required. The message has to name the key without repeating
    // the value, because the value may be a real password.
    UseFile(R"({"KEYFINCH_API_PASSWORD":12345})");
    config = RuntimeConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("KEYFINCH_API_PASSWORD"));
    EXPECT_THAT(config.error(), Not(HasSubstr("12345")));

    UseFile("{ not json");
    EXPECT_FALSE(RuntimeConfig::Load());

    // The 100,000 nested arrays sit under a name that is not a setting, yet they must still be
    // refused by a depth limit. A parser that recursed once per level could exhaust the stack
    // instead of returning an error.
    UseFile(R"({"KEYFINCH_CODES_PATH":"/codes","later":)" + std::string(100'000, '[') +
            std::string(100'000, ']') + "}");
    config = RuntimeConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("nested deeper"));
}

TEST_F(RuntimeConfigTest, DescriptionHidesTheSecrets) {
    env.Set("KEYFINCH_API_ENDPOINT", "https://codes.example");
    env.Set("KEYFINCH_API_USERNAME", "admin");
    env.Set("KEYFINCH_API_PASSWORD", "hunter2-secret");
    env.Set("KEYFINCH_PUSH_SERVER_KEY", "key=AAAA-server-key");
    const auto config = RuntimeConfig::Load();
    ASSERT_TRUE(config);
    const std::string text = config->Describe();
    EXPECT_THAT(text, HasSubstr("https://codes.example"));
    EXPECT_THAT(text, HasSubstr("admin"));
    EXPECT_THAT(text, Not(HasSubstr("hunter2")));
    EXPECT_THAT(text, Not(HasSubstr("AAAA")));
    // A secret that is present shows as "(set)", so a reader can tell that it is configured
    // without seeing it.
    EXPECT_THAT(text, HasSubstr("apiPassword=(set)"));
}

}  // namespace
}  // namespace platform
