/*
 * Checks how AppConfig::Load combines environment variables with an optional file, named by
 * KEYFINCH_CONFIG and written as key=value lines or as JSON. The fixture first clears the
 * variables; a test then sets some or writes a file, and only then calls Load, whose result holds
 * either the settings or an error text. Error texts are matched by fragments, such as the
 * variable's name, so their wording can otherwise change.
 */
#include "app/model/AppConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace kf {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A variable that Load starts to read belongs here too, with the array size raised; otherwise a
// value set on the developer's machine would leak into the tests.
constexpr std::array<const char*, 7> kVariables{
    "KEYFINCH_CONFIG",
    "KEYFINCH_API_ENDPOINT",
    "KEYFINCH_CODES_PATH",
    "KEYFINCH_API_USERNAME",
    "KEYFINCH_API_PASSWORD",
    "KEYFINCH_PUSH_SERVER_KEY",
    "KEYFINCH_ALLOW_INSECURE_HTTP",
};

class AppConfigTest : public ::testing::Test {
protected:
    AppConfigTest() {
        for (const char* name : kVariables) {
            env.Unset(name);
        }
    }

    // Each call overwrites the same file, so a test can try several in turn. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before Load reads
    // it.
    void UseFile(const std::string& text) {
        const auto path = dir / "keyfinch.conf";
        std::ofstream{path} << text;
        env.Set("KEYFINCH_CONFIG", path.string());
    }

    kftest::ScopedEnvironment env;
    kftest::TempFolder dir;
};

TEST_F(AppConfigTest, NothingConfiguredLeavesEverythingEmpty) {
    const auto config = AppConfig::Load();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->apiEndpoint, "");
    EXPECT_EQ(config->codesPath, "");
    EXPECT_EQ(config->apiUsername, "");
    EXPECT_EQ(config->apiPassword, "");
    EXPECT_EQ(config->pushServerKey, "");
    EXPECT_FALSE(config->allowInsecureHttp);
}

TEST_F(AppConfigTest, EnvironmentWinsOverTheFile) {
    // Spaces around the equals sign and matching quotes are dropped, and only the first equals
    // sign separates: the push key line yields "key=abc". Comments, blank lines and unknown names
    // are passed over.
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
    // Unlike the empty user name, "0" is a set value, so it overrides the file's "yes" and the
    // flag ends up false.
    env.Set("KEYFINCH_ALLOW_INSECURE_HTTP", "0");

    const auto config = AppConfig::Load();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->apiEndpoint, "http://127.0.0.1:9000");
    EXPECT_EQ(config->codesPath, "/v1/codes");
    EXPECT_EQ(config->apiUsername, "reader");
    EXPECT_EQ(config->apiPassword, "from environment");
    EXPECT_EQ(config->pushServerKey, "key=abc");
    EXPECT_FALSE(config->allowInsecureHttp);
}

TEST_F(AppConfigTest, JsonFileIsReadToo) {
    // The two leading spaces show that JSON is still recognised when the brace is not the first
    // character. The flag may be a real JSON boolean here.
    UseFile(R"(  {"KEYFINCH_API_ENDPOINT":"https://codes.example","KEYFINCH_API_PASSWORD":"p",
                  "KEYFINCH_ALLOW_INSECURE_HTTP":true,"comment":"ignored"})");
    const auto config = AppConfig::Load();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->apiEndpoint, "https://codes.example");
    EXPECT_EQ(config->apiPassword, "p");
    EXPECT_TRUE(config->allowInsecureHttp);
}

TEST_F(AppConfigTest, FlagAcceptsTheUsualWords) {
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
        const auto config = AppConfig::Load();
        ASSERT_TRUE(config) << word;
        EXPECT_EQ(config->allowInsecureHttp, expected) << word;
    }
    // An unknown word is an error and does not quietly count as false.
    env.Set("KEYFINCH_ALLOW_INSECURE_HTTP", "sure");
    const auto bad = AppConfig::Load();
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error(), HasSubstr("KEYFINCH_ALLOW_INSECURE_HTTP"));
}

TEST_F(AppConfigTest, BadFilesAreErrorsNamingTheFile) {
    // Having no file configured is fine, but a configured file that is missing is an error.
    env.Set("KEYFINCH_CONFIG", (dir / "missing.conf").string());
    auto config = AppConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("missing.conf"));

    UseFile("KEYFINCH_API_ENDPOINT=https://x\njust some words\n");
    config = AppConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("line 2"));

    // A number is refused where text is needed. The error names the member but must not repeat its
    // value, which could be a password.
    UseFile(R"({"KEYFINCH_API_PASSWORD":12345})");
    config = AppConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("KEYFINCH_API_PASSWORD"));
    EXPECT_THAT(config.error(), Not(HasSubstr("12345")));

    UseFile("{ not json");
    EXPECT_FALSE(AppConfig::Load());

    // The brackets balance and "later" is not a known name, so it is the depth alone that gets
    // this file refused, even inside a member that would otherwise be ignored.
    UseFile(R"({"KEYFINCH_CODES_PATH":"/codes","later":)" + std::string(100'000, '[') +
            std::string(100'000, ']') + "}");
    config = AppConfig::Load();
    ASSERT_FALSE(config);
    EXPECT_THAT(config.error(), HasSubstr("nested deeper"));
}

// A value that is not UTF-8 could never be sent (the request body is JSON): refused at start, the
// variable named, whether it came from the environment or the file.
TEST_F(AppConfigTest, TextThatIsNotUtf8IsRefusedNamingTheVariable) {
    struct Case {
        const char* name;
        std::string value;
        bool valid;
    };
    const Case cases[] = {
        {"KEYFINCH_API_PASSWORD", "p\xe4ssword", false},         // Latin-1
        {"KEYFINCH_API_USERNAME", "reader\xc3", false},          // cut short
        {"KEYFINCH_API_ENDPOINT", "https://x/\xc0\xaf", false},  // overlong
        {"KEYFINCH_PUSH_SERVER_KEY", "\xed\xa0\x80", false},     // a surrogate
        {"KEYFINCH_CODES_PATH", "/\xf4\x90\x80\x80", false},     // past U+10FFFF
        {"KEYFINCH_API_PASSWORD", "p\xc3\xa4ssw\xf0\x9f\x94\x91rd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left KEYFINCH_CONFIG pointing at a file with a bad value, which
        // would spoil this one, above all the valid case at the end.
        for (const char* name : kVariables) {
            env.Unset(name);
        }
        env.Set(c.name, c.value);
        auto config = AppConfig::Load();
        EXPECT_EQ(config.ok(), c.valid);
        if (!c.valid) {
            EXPECT_THAT(config.error(), HasSubstr(c.name));
            EXPECT_THAT(config.error(), HasSubstr("UTF-8"));
            // Cleared so that the bad value can now come only from the file.
            env.Unset(c.name);
            UseFile(std::string(c.name) + "=" + c.value + "\n");
            config = AppConfig::Load();
            ASSERT_FALSE(config);
            EXPECT_THAT(config.error(), HasSubstr(c.name));
        }
    }
}

TEST_F(AppConfigTest, DescriptionHidesTheSecrets) {
    env.Set("KEYFINCH_API_ENDPOINT", "https://codes.example");
    env.Set("KEYFINCH_API_USERNAME", "admin");
    env.Set("KEYFINCH_API_PASSWORD", "hunter2-secret");
    env.Set("KEYFINCH_PUSH_SERVER_KEY", "key=AAAA-server-key");
    const auto config = AppConfig::Load();
    ASSERT_TRUE(config);
    const std::string text = config->Describe();
    EXPECT_THAT(text, HasSubstr("https://codes.example"));
    EXPECT_THAT(text, HasSubstr("admin"));
    // Only the start of each secret is searched for, so a shortened form would fail as well. The
    // password shows up merely as "(set)".
    EXPECT_THAT(text, Not(HasSubstr("hunter2")));
    EXPECT_THAT(text, Not(HasSubstr("AAAA")));
    EXPECT_THAT(text, HasSubstr("apiPassword=(set)"));
}

}  // namespace
}  // namespace kf
