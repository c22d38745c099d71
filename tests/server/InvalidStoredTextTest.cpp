// Rows written by another tool straight into the SQLite file, with bytes in their texts that are
// not UTF-8: the real keyfinch-server must still start and serve the list and the feeds (with
// U+FFFD where the bad bytes were, one warning per row), and `codes export` must still finish.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

struct BadRow {
    const char* code;
    const char* column;  // the text that holds the bad bytes
    const char* bytes;   // hex, between "Ke" and "ys"
    const char* what;
};

// The forms a broken encoder or a Latin-1 tool leaves, one in each text of a code.
const std::vector<BadRow> kBadRows{
    {"UTF8A-AAAAA-AAAAA-AAAAA-AAAAA", "reward", "FF", "a byte never used in UTF-8"},
    {"UTF8B-AAAAA-AAAAA-AAAAA-AAAAA", "reward", "E9", "Latin-1 e acute"},
    {"UTF8C-AAAAA-AAAAA-AAAAA-AAAAA", "platform", "80", "a lone continuation byte"},
    {"UTF8D-AAAAA-AAAAA-AAAAA-AAAAA", "game", "E282", "a sequence cut short"},
    {"UTF8E-AAAAA-AAAAA-AAAAA-AAAAA", "game", "C0AF", "an overlong slash"},
    {"UTF8F-AAAAA-AAAAA-AAAAA-AAAAA", "reward", "EDA080", "a surrogate"},
    {"UTF8G-AAAAA-AAAAA-AAAAA-AAAAA", "platform", "F4908080", "past U+10FFFF"},
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void Execute(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
}

// Writes the bad rows as another program would, behind the server's back.
void WriteBadRows(const std::string& database) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.substr(std::string("sqlite:").size()).c_str(), &db), SQLITE_OK);
    for (const auto& row : kBadRows) {
        std::string texts[3] = {"'Golden Keys'", "'Universal'", "'Borderlands 3'"};
        const std::string column = row.column;
        const std::string bad = std::string("CAST(X'4B65") + row.bytes + "7973' AS TEXT)";
        texts[column == "reward" ? 0 : column == "platform" ? 1 : 2] = bad;
        Execute(db,
                std::string("INSERT INTO codes (code, reward, platform, game, discovery, expiry) VALUES ('") +
                    row.code + "', " + texts[0] + ", " + texts[1] + ", " + texts[2] + ", 1614963600, NULL)");
    }
    sqlite3_close(db);
}

// The row's text as sent: the good bytes kept, the bad ones replaced, nothing else changed.
void ExpectRepaired(const std::string& text, const BadRow& row) {
    EXPECT_TRUE(text.starts_with("Ke") && text.ends_with("ys")) << row.what << ": " << text;
    EXPECT_NE(text.find(kReplacement), std::string::npos) << row.what << ": " << text;
    for (char c : std::string_view(text).substr(2, text.size() - 4)) {
        EXPECT_NE(kReplacement.find(c), std::string_view::npos) << row.what << ": " << text;
    }
}

TEST(InvalidStoredTextTest, RowsThatAreNotUtf8NeitherStopTheServerNorTheExport) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    ASSERT_TRUE(server.Stop().ok());
    WriteBadRows(server.Database());

    ASSERT_TRUE(server.Restart().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto login = client.Send("POST", "/sessions", R"({"username":"reader","password":"reader-password"})");
    ASSERT_TRUE(login.ok() && login.value().status == 201) << server.Log();
    const std::string token = login.value().Json()["data"]["access_token"];
    nlohmann::json json;
    for (int read = 0; read < 2; ++read) {  // the second read must not warn again
        auto list = client.SendAuthorized("GET", "/codes", token);
        ASSERT_TRUE(list.ok() && list.value().status == 200) << server.Log();
        // A strict parser: it refuses invalid UTF-8 anywhere in the reply.
        json = nlohmann::json::parse(list.value().body, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << "the list is not valid JSON in UTF-8";
    }
    std::map<std::string, int> ids;  // code text -> id
    for (const auto& code : json["data"]["shiftCodes"]) {
        for (const auto& row : kBadRows) {
            if (code["code"] == row.code) {
                ids[row.code] = code["id"].get<int>();
                ExpectRepaired(code[row.column].get<std::string>(), row);
            }
        }
    }
    ASSERT_EQ(ids.size(), kBadRows.size());
    for (const char* feed : {"/feed.json", "/feed.atom"}) {
        auto reply = client.Send("GET", feed);
        ASSERT_TRUE(reply.ok()) << feed;
        EXPECT_EQ(reply.value().status, 200) << feed;
        EXPECT_NE(reply.value().body.find("UTF8G-AAAAA"), std::string::npos) << feed;
    }

    // One warning per row, naming it and its text.
    const std::string log = server.Log();
    for (const auto& row : kBadRows) {
        const std::string warning =
            "code " + std::to_string(ids[row.code]) + ": " + row.column + " not valid UTF-8";
        const auto at = log.find(warning);
        EXPECT_NE(at, std::string::npos) << row.what << "\n" << log;
        EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "warned twice\n" << log;
    }

    kftest::ChildOptions options;
    options.separateErrors = true;
    auto exported = kftest::RunChild(
        {kftest::ServerProcess::BinaryPath().string(), "codes", "export", "--database", server.Database()},
        options);
    ASSERT_TRUE(exported.ok());
    EXPECT_EQ(exported.value().exitCode, 0) << exported.value().errors;
    const auto bodies = nlohmann::json::parse(exported.value().output, nullptr, false);
    ASSERT_TRUE(bodies.is_array()) << exported.value().output;
    std::size_t exportedBad = 0;
    for (const auto& body : bodies) {
        for (const auto& row : kBadRows) {
            if (body["code"] == row.code) {
                ++exportedBad;
                ExpectRepaired(body[row.column].get<std::string>(), row);
            }
        }
    }
    EXPECT_EQ(exportedBad, kBadRows.size());
    for (const auto& row : kBadRows) {
        EXPECT_NE(exported.value().errors.find("code " + std::to_string(ids[row.code]) + ": " + row.column +
                                               " not valid UTF-8"),
                  std::string::npos)
            << row.what << "\n"
            << exported.value().errors;
    }
}

}  // namespace
