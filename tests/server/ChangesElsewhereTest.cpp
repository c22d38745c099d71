// Changes to the codes of a SQLite file made by another process while the real keyfinch-server
// serves it: `codes import` from the command line, and a second server on the same file. Each
// server must list (and put in its feeds) every code soon after it was committed elsewhere; the
// tests wait on the listing and report how long it took.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond what a change takes to show; only a server that never shows it reaches this.
constexpr auto kDeadline = 15s;

// Five of the six fields are the same for every code, so the tests tell codes apart by their text
// alone.
nlohmann::json CodeBody(const std::string& code) {
    return {{"code", code},
            {"reward", "5 Golden Keys"},
            {"platform", "Universal"},
            {"game", "Borderlands 3"},
            {"discovery", "05/03/2021 17:00:00"},
            {"expiry", "never"}};
}

std::string CodeText(const char* prefix, int i) {
    char text[48];
    // A three-letter prefix and a number padded to two digits make a first group of five: "IMP"
    // and 7 give IMP07-AAAAA-BBBBB-CCCCC-DDDDD. That is 29 characters, well within the buffer, and
    // stays so for numbers up to 99.
    std::snprintf(text, sizeof text, "%s%02d-AAAAA-BBBBB-CCCCC-DDDDD", prefix, i);
    return text;
}

// A client signed in to one server. A failed sign-in leaves the token empty instead of failing the
// test, so callers assert SignedIn before relying on anything else.
class Session {
public:
    Session(const kftest::ServerProcess& server, const std::string& name, const std::string& password)
        : client_("127.0.0.1", server.Port()) {
        // The name and password go into the JSON text as they are, so they must hold no quotes or
        // backslashes.
        auto login = client_.Send("POST", "/sessions",
                                  R"({"username":")" + name + R"(","password":")" + password + R"("})");
        if (login.ok() && login.value().status == 201) {
            token_ = login.value().Json()["data"]["access_token"];
        }
    }
    bool SignedIn() const { return !token_.empty(); }

    // A failed request gives an empty set, which a polling caller takes as "not there yet" and
    // tries again. Being a set, the result compares equal whatever order the server lists the
    // codes in.
    std::set<std::string> Listed() {
        std::set<std::string> listed;
        auto list = client_.SendAuthorized("GET", "/codes", token_);
        if (list.ok() && list.value().status == 200) {
            // Kept in a variable so that the document outlives the loop walking through a part of
            // it.
            const auto json = list.value().Json();
            for (const auto& code : json["data"]["shiftCodes"]) {
                listed.insert(code["code"].get<std::string>());
            }
        }
        return listed;
    }
    // Sent without the token, unlike the listing. An empty string stands for no reply.
    std::string Feed() {
        auto feed = client_.Send("GET", "/feed.json");
        return feed.ok() ? feed.value().body : std::string();
    }
    // Returns the HTTP status, or -1 when no reply came, so a comparison with an expected status
    // fails in that case too.
    int Send(const char* method, const std::string& target, const std::string& body = {}) {
        auto reply = client_.SendAuthorized(method, target, token_, body);
        return reply.ok() ? reply.value().status : -1;
    }
    // Returns 0 for a code that is not listed or a listing that failed. Callers check for 0 before
    // building a path from the id.
    int IdOf(const std::string& code) {
        auto list = client_.SendAuthorized("GET", "/codes", token_);
        if (list.ok() && list.value().status == 200) {
            const auto json = list.value().Json();
            for (const auto& listed : json["data"]["shiftCodes"]) {
                if (listed["code"] == code) {
                    return listed["id"].get<int>();
                }
            }
        }
        return 0;
    }

private:
    kftest::HttpTestClient client_;
    std::string token_;
};

// Polls the listing until `done` holds for it; how long that took, or nothing by the deadline.
template <typename Done>
std::optional<std::chrono::milliseconds> WaitForListing(Session& session, Done done) {
    // The time is counted from the start of the wait, not from the commit made elsewhere. The
    // deadline is looked at only between probes, so a listing that began in time still counts if
    // it ends late.
    const auto start = Clock::now();
    while (Clock::now() - start < kDeadline) {
        if (done(session.Listed())) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        }
        std::this_thread::sleep_for(20ms);  // pacing the probe
    }
    return std::nullopt;
}

// Other codes may be listed as well, since the servers start with codes of their own.
bool HoldsAll(const std::set<std::string>& listed, const std::vector<std::string>& codes) {
    for (const auto& code : codes) {
        if (!listed.count(code)) {
            return false;
        }
    }
    return true;
}

TEST(ChangesElsewhereTest, CodesImportedFromTheCommandLineAreListedByTheRunningServer) {
    kftest::ServerProcess server;
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    Session reader(server, "reader", "reader-password");
    ASSERT_TRUE(reader.SignedIn());
    const auto before = reader.Listed();
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(reader.Feed().empty());  // the feed is built and kept before the import

    std::vector<std::string> imported;
    nlohmann::json file = nlohmann::json::array();
    for (int i = 0; i < 12; ++i) {
        imported.push_back(CodeText("IMP", i));
        file.push_back(CodeBody(imported.back()));
    }
    const auto path = server.Folder() / "import.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the command reads it.
    std::ofstream(path) << file.dump();
    auto run = server.RunCommand({"codes", "import", path.string()});
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(run.value().exitCode, 0) << run.value().output;

    const auto took = WaitForListing(reader, [&](const auto& listed) { return HoldsAll(listed, imported); });
    ASSERT_TRUE(took) << "the imported codes were never listed\n" << server.Log();
    RecordProperty("listed_after_ms", static_cast<int>(took->count()));
    const std::string feed = reader.Feed();
    // The feed is fetched once, without waiting: when the listing shows a code, the feed must
    // already hold it too.
    for (const auto& code : imported) {
        EXPECT_NE(feed.find(code), std::string::npos) << code << " is listed but not in the feed";
    }
    // An import without --replace adds to what is stored, so the codes listed earlier must still
    // be there.
    for (const auto& code : before) {
        EXPECT_TRUE(reader.Listed().count(code)) << code;
    }
}

TEST(ChangesElsewhereTest, TwoServersOnOneFileEachListTheOthersChanges) {
    kftest::ServerProcess first;
    ASSERT_TRUE(first.Start().ok()) << first.Log();
    kftest::ServerOptions beside;
    // The second server is given no accounts or codes of its own. The admin can sign in there only
    // because both servers read the first one's database.
    beside.accounts.clear();
    beside.codesFile.clear();
    beside.database = first.Database();
    kftest::ServerProcess second(beside);
    ASSERT_TRUE(second.Start().ok()) << second.Log();

    Session adminFirst(first, "admin", "admin-password");
    Session adminSecond(second, "admin", "admin-password");
    ASSERT_TRUE(adminFirst.SignedIn() && adminSecond.SignedIn());
    // Both have read (and kept) the list before the writes.
    ASSERT_EQ(adminFirst.Listed(), adminSecond.Listed());

    std::vector<std::string> written;
    for (int i = 0; i < 12; ++i) {
        written.push_back(CodeText(i % 2 == 0 ? "ONE" : "TWO", i));
        // The writers alternate: ONE00 goes through the first server, TWO01 through the second,
        // and so on. Each server thus has to notice foreign changes in between its own writes.
        Session& writer = i % 2 == 0 ? adminFirst : adminSecond;
        ASSERT_EQ(writer.Send("POST", "/codes", CodeBody(written.back()).dump()), 201);
    }
    for (Session* session : {&adminFirst, &adminSecond}) {
        const auto took =
            WaitForListing(*session, [&](const auto& listed) { return HoldsAll(listed, written); });
        ASSERT_TRUE(took) << "a server never listed the other's codes\n" << first.Log() << second.Log();
        RecordProperty(session == &adminFirst ? "first_listed_after_ms" : "second_listed_after_ms",
                       static_cast<int>(took->count()));
    }

    // A change and a removal on one server show on the other.
    const int changedId = adminSecond.IdOf(written[0]);
    // Both codes were written through the first server but are looked up on the second. The wait
    // above makes sure they are listed there, so their ids can be found.
    const int removedId = adminSecond.IdOf(written[2]);
    ASSERT_NE(changedId, 0);
    ASSERT_EQ(adminSecond.Send("PATCH", "/codes/" + std::to_string(changedId),
                               nlohmann::json{{"code", "CHGED-AAAAA-BBBBB-CCCCC-DDDDD"}}.dump()),
              200);
    ASSERT_EQ(adminSecond.Send("DELETE", "/codes/" + std::to_string(removedId)), 200);
    // One listing has to show the new text and lack both old ones. An empty listing from a failed
    // request cannot pass, because the new text must be present.
    const auto took = WaitForListing(adminFirst, [&](const auto& listed) {
        return listed.count("CHGED-AAAAA-BBBBB-CCCCC-DDDDD") && !listed.count(written[0]) &&
               !listed.count(written[2]);
    });
    ASSERT_TRUE(took) << "the first server never listed the change and the removal\n" << first.Log();
}

}  // namespace
