// docs/openapi.yaml against the real keyfinch-server over HTTP: every path, method and status the
// document lists is provoked and must answer with that status, the documented headers and a body
// that fits the documented schema. A new entry in the document needs no new test code unless its
// status takes setup that the rules below do not cover; then it gets a row in Cases(). The
// document's operations and their security are also held to the server's table of routes, so a
// route cannot be added to one and not the other.
#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/ApiHandler.h"
#include "support/HttpTestClient.h"
#include "support/MosquittoBroker.h"
#include "support/PostgresCluster.h"
#include "support/PushGatewayServer.h"
#include "support/RawConnection.h"
#include "support/ServerProcess.h"
#include "support/SqliteWriteLock.h"

namespace {

using nlohmann::json;

constexpr const char* kDocument = KEYFINCH_SOURCE_DIR "/docs/openapi.yaml";
constexpr const char* kUnusedId = "2000000000";
// Probes() visits a path's methods in this order. An operation under a key outside this list is
// passed over by the tests below.
const std::vector<std::string> kMethods{"get", "put", "post", "patch", "delete", "head", "options"};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

// YAML to JSON: quoted scalars stay text, plain ones become null, booleans or numbers when they read so.
json ToJson(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Map: {
            json object = json::object();
            for (const auto& item : node) {
                // Keys are read as text whether quoted or not, so a status written 200 or "200" is
                // found as "200".
                object[item.first.as<std::string>()] = ToJson(item.second);
            }
            return object;
        }
        case YAML::NodeType::Sequence: {
            json array = json::array();
            for (const auto& item : node) {
                array.push_back(ToJson(item));
            }
            return array;
        }
        case YAML::NodeType::Scalar: {
            const std::string text = node.Scalar();
            // yaml-cpp tags quoted scalars with "!", which keeps "200" text while a plain 200
            // becomes a number below.
            if (node.Tag() == "!") {
                return text;
            }
            if (text == "null" || text == "~") {
                return nullptr;
            }
            if (text == "true" || text == "false") {
                return text == "true";
            }
            // Whole numbers only: -5 becomes a number, while 1.5 does not match and stays text.
            if (std::regex_match(text, std::regex("-?[0-9]+"))) {
                return std::stoll(text);
            }
            return text;
        }
        // A key with nothing after it arrives here as a null node.
        default:
            return nullptr;
    }
}

// The checks of JSON Schema that the document uses: $ref, allOf, oneOf, type, const, enum,
// required, properties, items, pattern, lengths. Problems are appended to `problems`.
class SchemaCheck {
public:
    // Keeps a reference, not a copy, so the document has to outlive the checker, and a $ref is
    // looked up in whatever the document holds at that moment.
    explicit SchemaCheck(const json& document) : document_(document) {}

    // Walks schema and value together and appends a line for a mismatch, with `where` growing into
    // a path such as body.data[0].id. Members the schema does not list pass unnoticed. The schema
    // itself has to be an object, since value() throws on other kinds of JSON.
    void Check(const json& schema, const json& value, const std::string& where,
               std::vector<std::string>& problems) const {
        // Keywords beside a $ref count as well: this call handles the target, and the rest of the
        // schema is checked below.
        if (schema.contains("$ref")) {
            Check(Resolve(schema["$ref"]), value, where, problems);
        }
        for (const json& part : schema.value("allOf", json::array())) {
            Check(part, value, where, problems);
        }
        if (schema.contains("oneOf")) {
            int fits = 0;
            for (const json& part : schema["oneOf"]) {
                // Each alternative gets a list of its own, so the misses of those that do not fit
                // are not reported. If a value may be null or a date, null fits one alternative
                // and misses the other, which makes 1.
                std::vector<std::string> partProblems;
                Check(part, value, where, partProblems);
                fits += partProblems.empty() ? 1 : 0;
            }
            if (fits != 1) {
                problems.push_back(where + ": fits " + std::to_string(fits) + " of oneOf, not one");
            }
        }
        if (schema.contains("type") && !HasType(schema["type"], value)) {
            problems.push_back(where + ": " + value.dump() + " is not of type " + schema["type"].dump());
            // With the wrong type, the checks below would repeat the same mismatch or not apply.
            return;
        }
        if (schema.contains("const") && schema["const"] != value) {
            problems.push_back(where + ": " + value.dump() + " is not " + schema["const"].dump());
        }
        if (schema.contains("enum") &&
            std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
            problems.push_back(where + ": " + value.dump() + " is none of " + schema["enum"].dump());
        }
        if (value.is_object()) {
            for (const json& name : schema.value("required", json::array())) {
                if (!value.contains(name.get<std::string>())) {
                    problems.push_back(where + ": member " + name.dump() + " is missing");
                }
            }
            const json properties = schema.value("properties", json::object());
            for (const auto& [name, member] : properties.items()) {
                if (value.contains(name)) {
                    Check(member, value[name], where + "." + name, problems);
                }
            }
        }
        if (value.is_array() && schema.contains("items")) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                Check(schema["items"], value[i], where + "[" + std::to_string(i) + "]", problems);
            }
        }
        if (value.is_string()) {
            const auto text = value.get<std::string>();
            // The pattern may match anywhere in the text, so one meant for the whole text needs
            // its own ^ and $.
            if (schema.contains("pattern") &&
                !std::regex_search(text, std::regex(schema["pattern"].get<std::string>()))) {
                problems.push_back(where + ": " + value.dump() + " does not match " +
                                   schema["pattern"].dump());
            }
            if (text.size() < schema.value("minLength", 0u) || text.size() > schema.value("maxLength", ~0u)) {
                problems.push_back(where + ": " + value.dump() + " has the wrong length");
            }
        }
    }

    // A "#/components/..." reference within the document.
    const json& Resolve(const json& ref) const {
        // Drops the leading #, so "#/components/schemas/ShiftCode" becomes the JSON pointer
        // "/components/schemas/ShiftCode". at() throws when nothing is there, and the result
        // refers into the document.
        return document_.at(json::json_pointer(ref.get<std::string>().substr(1)));
    }

private:
    // A list of types fits when one of them does: ["string", "null"] takes null. An integer also
    // counts as a number, but 5.0 is stored as a float and is no integer. A type name not handled
    // here fits no value.
    static bool HasType(const json& type, const json& value) {
        if (type.is_array()) {
            return std::any_of(type.begin(), type.end(),
                               [&](const json& one) { return HasType(one, value); });
        }
        const std::string name = type.get<std::string>();
        return (name == "object" && value.is_object()) || (name == "array" && value.is_array()) ||
               (name == "string" && value.is_string()) || (name == "integer" && value.is_number_integer()) ||
               (name == "number" && value.is_number()) || (name == "boolean" && value.is_boolean()) ||
               (name == "null" && value.is_null());
    }

    const json& document_;
};

// One documented answer: METHOD, path template, status.
struct Probe {
    std::string method;  // upper case
    std::string path;    // e.g. "/codes/{id}"
    std::string status;  // e.g. "201"
    json operation;
    // Already followed through its $ref, so Verify() can read headers and content directly.
    json response;

    // Doubles as the key into Cases(), which is why the path keeps its {id}, as in "PATCH
    // /codes/{id} 409".
    std::string Name() const { return method + " " + path + " " + status; }
};

// The request a probe sends.
struct Request {
    // Starts as the path template; Prepare() puts a real or an unused id in place of {id}.
    std::string target;
    std::string body;
    kftest::HeaderList headers;
    // Not owned: the fixture keeps the client and its server alive. Null means the fixture's own
    // client.
    kftest::HttpTestClient* client = nullptr;  // another server's, for a case that needs one
    std::function<void()> after;               // undoes the case's setup once the reply is in
    std::string skip;                          // why this machine cannot provoke the status
};

// Turns the document into requests and holds the replies to it: Probes() lists the documented
// answers, Prepare() builds the request that should provoke one, the test sends it and runs its
// `after`, and Verify() compares the reply. Googletest makes a new fixture for each test, so each
// starts its own server, with a broker where mosquitto is installed. Within a test the probes
// share that server, the cached tokens and the code counter, so a case that changes the server has
// to undo it or come last for its path.
class OpenApiContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = ToJson(YAML::LoadFile(kDocument));
        kftest::ServerOptions options;
        options.accounts.push_back({"limited", "limited-password", "reader"});  // its sign-ins run out
        // Both limits are small so that the 503 cases are quick to reach: a write soon gives up
        // behind a held lock, and one open stream fills the quota.
        options.extraServeArgs = {"--write-wait", "0.3", "--max-event-streams", "1"};
        // The push gateway needs a broker; without mosquitto its path is off and its probes skipped.
        if (kftest::MosquittoBroker::Installed()) {
            // The broker is started first because the server's options are made from it.
            ASSERT_TRUE(broker_.Start().ok()) << broker_.Log();
            options.extraServeArgs.insert(options.extraServeArgs.end(), {"--push-ack-timeout", "1500"});
            options = kftest::WithPushGateway(options, broker_, pushKey_);
        }
        server_ = std::make_unique<kftest::ServerProcess>(options);
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        if (broker_.Running()) {
            ASSERT_TRUE(kftest::WaitForPushGateway(*server_)) << server_->Log();
        }
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
    }

    bool WaitForLog(const std::string& line) const {
        for (int i = 0; i < 400; ++i) {
            if (server_->Log().find(line) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // Stays true once the 503 case has stopped the broker, so later checks still treat the push
    // path as one the server offers.
    bool PushOn() const { return broker_.Running() || pushStopped_; }

    // The order matters to some cases. nlohmann::json sorts object members by name, so paths come
    // alphabetically and statuses ascending, with the methods in the order of kMethods between
    // them. POST /push/send 503, which stops the broker, therefore runs after the 413 of the same
    // operation. An operation has to have "responses", because [] on a const json needs the key to
    // exist.
    std::vector<Probe> Probes() const {
        std::vector<Probe> probes;
        for (const auto& [path, item] : document_["paths"].items()) {
            for (const std::string& method : kMethods) {
                if (!item.contains(method)) {
                    continue;
                }
                for (const auto& [status, response] : item[method]["responses"].items()) {
                    probes.push_back({Upper(method), path, status, item[method], Resolved(response)});
                }
            }
        }
        return probes;
    }

    // Follows a chain of references until a node has no $ref, and returns a copy of that node.
    json Resolved(const json& node) const {
        return node.contains("$ref") ? Resolved(schemas_.Resolve(node["$ref"])) : node;
    }

    // A fresh session of `account`, through the API itself.
    json SignIn(const std::string& account) {
        // Relies on the test accounts' passwords being the name plus "-password", as with limited
        // and limited-password in SetUp().
        const json login{{"username", account}, {"password", account + "-password"}};
        auto reply = client_->Send("POST", "/sessions", login.dump());
        // EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        // When no reply comes, callers get an empty object and read their defaults from it.
        EXPECT_TRUE(reply.ok() && reply.value().status == 201)
            << (reply.ok() ? reply.value().body : reply.error());
        return reply.ok() ? reply.value().Json()["data"] : json::object();
    }
    // Signs in once per account and reuses the token for later probes. An empty token does not
    // count as cached: the next call signs in again. SignIn() does not touch tokens_, so the
    // reference stays good meanwhile.
    std::string Token(const std::string& account) {
        auto& token = tokens_[account];
        if (token.empty()) {
            token = SignIn(account).value("access_token", "");
        }
        return token;
    }
    // A new code of its own (codes are unique per probe), through the API itself.
    json NewCodeBody() {
        // Starts from the document's example for POST /codes, so members added there come along.
        // Example() does not look at the response, which is why it can be left empty.
        json body = Example(Probe{"POST", "/codes", "201", document_["paths"]["/codes"]["post"], {}});
        char code[32];
        // The first call gives PROBE-00001-AAAAA-BBBBB-CCCCC: 29 characters and the terminator.
        // The 32 bytes suffice for counters of up to seven digits.
        std::snprintf(code, sizeof code, "PROBE-%05d-AAAAA-BBBBB-CCCCC", ++codes_);
        body["code"] = code;
        return body;
    }
    // Stores the code as admin, whatever account the probe itself uses, and returns its id as text
    // for the path. When no reply comes, the test is marked as failed and the unused id lets the
    // probe go on.
    std::string NewCodeId() {
        auto reply = client_->SendAuthorized("POST", "/codes", Token("admin"), NewCodeBody().dump());
        EXPECT_TRUE(reply.ok() && reply.value().status == 201)
            << (reply.ok() ? reply.value().body : reply.error());
        return reply.ok() ? std::to_string(reply.value().Json()["data"].value("id", 0)) : kUnusedId;
    }

    // Null means that the operation takes no body, and an empty object that its body has no
    // example: Prepare() sends nothing for the first and {} for the second. A requestBody has to
    // offer application/json, because [] on a const json needs the key to exist.
    static json Example(const Probe& probe) {
        return probe.operation.contains("requestBody")
                   ? probe.operation["requestBody"]["content"]["application/json"].value("example",
                                                                                         json::object())
                   : json();
    }
    static bool Documents(const Probe& probe, const std::string& status) {
        return probe.operation["responses"].contains(status);
    }

    // The request that should get the probe's status: the generic rule for its status class,
    // then the probe's own case, if it has one. False when nothing says how to provoke it.
    bool Prepare(const Probe& probe, Request& request) {
        const json example = Example(probe);
        request.body = example.is_null() ? "" : example.dump();
        request.target = probe.path;
        // Operations that document 403 are for administrators; the rest for any signed-in account.
        const std::string account = Documents(probe, "403") ? "admin" : "reader";
        // An explicit empty security list marks an open operation, for which Token() is not even
        // called. With no list at all the document-wide rule applies and a token goes along.
        std::string token =
            probe.operation.contains("security") && probe.operation["security"].empty() ? "" : Token(account);
        const json security = probe.operation.value("security", json::array());
        // The push path takes the server key in the same header as a session's token, so the key
        // replaces the token chosen above.
        if (!security.empty() && security[0].contains("pushServerKey")) {
            token = pushKey_;
            if (!PushOn()) {
                request.skip = "mosquitto is not installed (scripts/setup.sh test installs it)";
            }
        }
        // Stays null except for /sessions/{id}. A case that reads it has to belong to that path,
        // since value() throws on null.
        json session;
        if (probe.path == "/sessions/{id}") {
            // A new session per probe, so that a DELETE that ends one does not take away the
            // cached token other probes use.
            session = SignIn("reader");  // a session's own token is the one that may change it
            token = session.value("access_token", "");
            request.target = "/sessions/" + std::to_string(session.value("session_id", 0));
        } else if (probe.path == "/codes/{id}") {
            request.target = "/codes/" + NewCodeId();
        }

        // A 2xx needs no more than the example body, the target and the token prepared above. Each
        // rule below changes one of these and leaves the others as they are.
        bool known = probe.status.starts_with("2");
        if (probe.status == "400") {
            request.body = "{ not json";
            known = true;
        } else if (probe.status == "401") {
            // An empty token also means that no Authorization header is added below.
            token.clear();
            known = true;
        } else if (probe.status == "403") {
            // Signed in but no administrator: the reader's token takes the place of the admin's
            // that was chosen because 403 is documented.
            token = Token("reader");
            known = true;
        } else if (probe.status == "404") {
            // Starts again from the template, dropping the real id put in above: /codes/{id}
            // becomes /codes/2000000000. A path without {id} comes out unchanged and needs a case
            // of its own, as GET /events has.
            request.target = std::regex_replace(probe.path, std::regex("\\{id\\}"), kUnusedId);
            known = true;
        }
        const auto custom = Cases().find(probe.Name());
        if (custom != Cases().end()) {
            // Runs after the generic rules, so a case starts from their request and can change its
            // parts, the token included, which it gets by reference.
            custom->second(*this, session, token, request);
            known = true;
        }
        // Added last, so that a token cleared or replaced above is the one that counts.
        if (!token.empty()) {
            request.headers.emplace_back("Authorization", token);
        }
        return known;
    }

    // Probes whose status needs more than the rules above.
    using Case = std::function<void(OpenApiContractTest&, const json& session, std::string& token, Request&)>;
    // Keyed by Probe::Name(). The map is static and outlives each test, so the lambdas capture no
    // fixture and get the current one as an argument. An ASSERT in a case leaves just that lambda:
    // it marks the test as failed, and Prepare() goes on.
    static const std::map<std::string, Case>& Cases() {
        static const std::map<std::string, Case> cases{
            {"GET / 404", [](OpenApiContractTest& test, const json&, std::string&,
                             Request& request) { request.client = test.NoWebClient(); }},
            {"GET /events 404", [](OpenApiContractTest& test, const json&, std::string&,
                                   Request& request) { request.client = test.NoWebClient(); }},
            {"GET /events 200",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // Reading to "\n\n" gets past the headers, whose closing "\r\n\r\n" does not
                 // contain it, and stops after the first event. The connection is a temporary and
                 // is destroyed at the end of this statement.
                 const std::string head = test.OpenStream()->ReadUntil("\n\n");
                 EXPECT_NE(head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head;
                 EXPECT_NE(head.find("\r\nContent-Type: text/event-stream\r\n"), std::string::npos) << head;
                 EXPECT_NE(head.find("\r\n\r\nretry: 2000\ndata: \""), std::string::npos) << head;
                 // Set although the check has been made: it keeps the test from sending a request
                 // whose reply does not end. The expectations above take the place of Verify().
                 request.skip = "the stream stays open, so it was read over a raw connection instead";
             }},
            {"GET /events 503",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // The one stream allowed is taken (once the earlier probe's has been let go).
                 bool taken = false;
                 // The server may notice the closed stream late, so a refused attempt is followed
                 // by another until ten seconds have passed.
                 const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 while (!taken && std::chrono::steady_clock::now() < deadline) {
                     // Replacing the member drops the refused connection. The one that gets 200
                     // stays open in the fixture, so the probe's own request finds the quota used
                     // up.
                     test.heldStream_ = test.OpenStream();
                     taken = test.heldStream_->ReadUntil("\r\n\r\n").find(" 200 OK") != std::string::npos;
                 }
                 ASSERT_TRUE(taken) << "the earlier stream's slot was never freed";
                 request.after = [&test] { test.heldStream_.reset(); };
             }},
            {"POST /sessions 401",
             [](OpenApiContractTest&, const json&, std::string&, Request& request) {
                 // This operation signs in by its body, so the missing token of the generic rule
                 // is not enough and wrong credentials have to bring the 401.
                 request.body = json{{"username", "reader"}, {"password", "wrong-password"}}.dump();
             }},
            {"PATCH /sessions/{id} 200",
             [](OpenApiContractTest&, const json& session, std::string&, Request& request) {
                 // The refresh token has to belong to the session named in the target; both come
                 // from the sign-in in Prepare().
                 request.body = json{{"refresh_token", session.value("refresh_token", "")}}.dump();
             }},
            {"DELETE /sessions/{id} 404",
             [](OpenApiContractTest&, const json&, std::string&, Request& request) {
                 // Replaces the generic unused id: an id that is not a number has to be answered
                 // with 404 too.
                 request.target = "/sessions/not-a-number";
             }},
            {"POST /codes 200",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // The same code again, every member equal: a retried request.
                 request.body = test.NewCodeBody().dump();
                 // This request gets the 201; the probe then sends the same text again and should
                 // get 200.
                 auto first =
                     test.client_->SendAuthorized("POST", "/codes", test.Token("admin"), request.body);
                 ASSERT_TRUE(first.ok() && first.value().status == 201);
             }},
            {"POST /codes 409",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 json body = test.NewCodeBody();
                 auto first =
                     test.client_->SendAuthorized("POST", "/codes", test.Token("admin"), body.dump());
                 ASSERT_TRUE(first.ok() && first.value().status == 201);
                 // The code stays the same and the reward differs, which is what sets this 409
                 // apart from the 200 for a plain repeat.
                 body["reward"] = "Another reward";
                 request.body = body.dump();
             }},
            {"PATCH /codes/{id} 409",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // The code of the target given the text of another.
                 const json other = test.NewCodeBody();
                 // Prepare() has already stored the target's code, so there are now two, say
                 // PROBE-00004 and PROBE-00005, and the patch asks for the second one's text on
                 // the first.
                 auto first =
                     test.client_->SendAuthorized("POST", "/codes", test.Token("admin"), other.dump());
                 ASSERT_TRUE(first.ok() && first.value().status == 201);
                 request.body = json{{"code", other["code"]}}.dump();
             }},
            {"GET /healthz 503",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // A database that goes away: a second server on a PostgreSQL database that is dropped.
                 auto& cluster = kftest::PostgresCluster::Shared();
                 if (!cluster.Installed()) {
                     request.skip = cluster.Problem();
                     return;
                 }
                 auto url = cluster.CreateDatabase();
                 ASSERT_TRUE(url.ok()) << url.error();
                 kftest::ServerOptions options;
                 options.database = url.value();
                 // Kept in the fixture, since request.client is a bare pointer and the request
                 // goes out after this lambda has returned.
                 test.postgresServer_ = std::make_unique<kftest::ServerProcess>(options);
                 ASSERT_TRUE(test.postgresServer_->Start().ok()) << test.postgresServer_->Log();
                 // The order matters: the server has to start on a working database and lose it
                 // afterwards.
                 ASSERT_TRUE(cluster.DropDatabase(url.value()).ok());
                 test.postgresClient_ =
                     std::make_unique<kftest::HttpTestClient>("127.0.0.1", test.postgresServer_->Port());
                 request.client = test.postgresClient_.get();
             }},
            {"GET /healthz 431",
             [](OpenApiContractTest&, const json&, std::string&, Request& request) {
                 request.headers.emplace_back("X-Padding", std::string(16 * 1024, 'x'));  // over 8 KiB
             }},
            {"POST /push/send 413",
             [](OpenApiContractTest&, const json&, std::string&, Request& request) {
                 // Under the body limit, over the broker's 64 KiB packets.
                 request.body = json{{"to", "/topics/bl3"},
                                     {"notification", {{"title", std::string(65'400, 't')}, {"body", "b"}}}}
                                    .dump();
             }},
            {"POST /push/send 503",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // Without a broker there is nothing to stop, and Prepare() has already given the
                 // reason to skip.
                 if (request.skip.empty()) {
                     ASSERT_TRUE(test.broker_.Stop().ok());  // the last probe of the path
                     test.pushStopped_ = true;
                 }
             }},
            {"GET /feed.json 400", [](OpenApiContractTest&, const json&, std::string&,
                                      Request& request) { request.target = "/feed.json?live=2"; }},
            {"GET /feed.atom 400", [](OpenApiContractTest&, const json&, std::string&,
                                      Request& request) { request.target = "/feed.atom?game=%zz"; }},
            {"GET /feed.json 304", [](OpenApiContractTest& test, const json&, std::string&,
                                      Request& request) { test.AddValidators("/feed.json", request); }},
            {"GET /feed.atom 304", [](OpenApiContractTest& test, const json&, std::string&,
                                      Request& request) { test.AddValidators("/feed.atom", request); }},
            {"POST /sessions 429",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // An account of its own, so that the limit reached here is not spent on reader or
                 // admin, whose sign-ins other probes need. The loop ends at the first 429; the
                 // probe then sends the same request once more and expects 429 again.
                 request.body = json{{"username", "limited"}, {"password", "wrong"}}.dump();
                 for (int i = 0; i < 50; ++i) {
                     auto reply = test.client_->Send("POST", "/sessions", request.body);
                     ASSERT_TRUE(reply.ok()) << reply.error();
                     if (reply.value().status == 429) {
                         return;
                     }
                 }
                 FAIL() << "fifty failed sign-ins and still no limit";
             }},
            {"POST /sessions 503",
             [](OpenApiContractTest& test, const json&, std::string&, Request& request) {
                 // Another process holds the database's write lock for longer than --write-wait.
                 auto lock = std::make_shared<kftest::SqliteWriteLock>(test.server_->Database());
                 // std::function needs a callable that can be copied, hence the shared pointer.
                 // The capture also keeps the lock object alive until the reply is in; without the
                 // release, later probes that write would meet a locked database.
                 request.after = [lock] { lock->Release(); };
             }},
            {"GET /codes 304",
             [](OpenApiContractTest& test, const json&, std::string& token, Request& request) {
                 // Asks with the token the probe will use, so both requests come from the same
                 // caller and the ETag should still match.
                 auto first = test.client_->SendAuthorized("GET", "/codes", token);
                 ASSERT_TRUE(first.ok()) << first.error();
                 request.headers.emplace_back("If-None-Match", first.value().Header("etag"));
             }},
        };
        return cases;
    }

    // A client of a second server, run with --no-web (started on first use).
    kftest::HttpTestClient* NoWebClient() {
        // Started by the first case that asks and reused by later ones in the same test. The
        // fixture owns server and client, so the returned pointer is good until the test ends.
        if (!noWebServer_) {
            kftest::ServerOptions options;
            options.extraServeArgs = {"--no-web"};
            noWebServer_ = std::make_unique<kftest::ServerProcess>(options);
            EXPECT_TRUE(noWebServer_->Start().ok()) << noWebServer_->Log();
            noWebClient_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", noWebServer_->Port());
        }
        return noWebClient_.get();
    }

    // Sends the request without reading, so the caller decides how much of the endless reply to
    // take. The connection lasts as long as the returned object.
    std::unique_ptr<kftest::RawConnection> OpenStream() const {
        auto stream = std::make_unique<kftest::RawConnection>(server_->Port());
        stream->Write("GET /events HTTP/1.1\r\nHost: contract\r\n\r\n");
        return stream;
    }

    // Asks once without conditions to learn the current ETag, so that the probe's If-None-Match
    // names it and should bring 304. No token goes along, which is why GET /codes has its own
    // version of this.
    void AddValidators(const std::string& target, Request& request) {
        auto first = client_->Send("GET", target);
        ASSERT_TRUE(first.ok()) << first.error();
        request.headers.emplace_back("If-None-Match", first.value().Header("etag"));
    }

    void Verify(const Probe& probe, const kftest::HttpResult& reply) {
        // A wrong status ends the check, since the headers and body then belong to another reply
        // than the documented one. The ASSERT leaves only Verify(), so the test goes on to the
        // next probe.
        ASSERT_EQ(std::to_string(reply.status), probe.status) << reply.body;
        const json headers = probe.response.value("headers", json::object());
        for (const auto& [name, header] : headers.items()) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            // A header that the document does not mark as required may be absent without a
            // failure, and the value of a required one is not compared.
            if (Resolved(header).value("required", false)) {
                EXPECT_FALSE(reply.Header(lower).empty()) << "header " << name << " is missing";
            }
        }
        // A response without content promises an empty body, so text that comes anyway is an
        // error.
        if (!probe.response.contains("content")) {
            EXPECT_TRUE(reply.body.empty()) << "no body is documented, yet got " << reply.body;
            return;
        }
        const json& content = probe.response["content"];
        ASSERT_EQ(content.size(), 1u) << "one media type per reply";
        const std::string mediaType = content.begin().key();
        // A prefix is enough, so "application/json; charset=utf-8" fits application/json.
        EXPECT_TRUE(reply.Header("content-type").starts_with(mediaType)) << reply.Header("content-type");
        // The suffix also takes in types such as application/feed+json. Other formats are only
        // required not to be empty.
        if (!mediaType.ends_with("json")) {
            EXPECT_FALSE(reply.body.empty());
            return;
        }
        const json body = reply.Json();
        ASSERT_FALSE(body.is_discarded()) << "not JSON: " << reply.body;
        std::vector<std::string> problems;
        schemas_.Check(content.begin().value()["schema"], body, "body", problems);
        for (const std::string& problem : problems) {
            ADD_FAILURE() << problem << "\n" << reply.body;
        }
        // Replies of plain application/json carry an envelope whose statusCode repeats the HTTP
        // status; a +json type does not have to.
        if (mediaType == "application/json") {
            EXPECT_EQ(body.value("statusCode", 0), reply.status) << "the envelope names another status";
        }
    }

    json document_;
    // Declared after document_, to which it refers. SetUp() later assigns the loaded document into
    // that same member, so the reference sees it.
    SchemaCheck schemas_{document_};
    const std::string pushKey_ = "key=contract-test-push-key";
    kftest::MosquittoBroker broker_;  // before the server, which stops first
    bool pushStopped_ = false;        // the broker was stopped on purpose
    std::unique_ptr<kftest::ServerProcess> server_;
    std::unique_ptr<kftest::HttpTestClient> client_;
    std::unique_ptr<kftest::ServerProcess> postgresServer_;
    std::unique_ptr<kftest::HttpTestClient> postgresClient_;
    std::map<std::string, std::string> tokens_;
    // Counts the codes made so far, which keeps those of NewCodeBody() apart within a test.
    int codes_ = 0;
    std::unique_ptr<kftest::RawConnection> heldStream_;  // takes the one event stream allowed
    std::unique_ptr<kftest::ServerProcess> noWebServer_;
    std::unique_ptr<kftest::HttpTestClient> noWebClient_;
};

TEST_F(OpenApiContractTest, EveryDocumentedStatusIsWhatTheServerAnswers) {
    const std::vector<Probe> probes = Probes();
    // Guards against an empty pass: with no paths read, the loop below would have nothing to
    // check.
    ASSERT_GE(probes.size(), 10u) << "the document lists hardly anything";
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.Name());
        Request request;
        if (!Prepare(probe, request)) {
            ADD_FAILURE() << "no rule or case provokes " << probe.Name();
            continue;
        }
        // GTEST_SKIP would end the whole test, so a single probe is passed over with a printed
        // line instead.
        if (!request.skip.empty()) {
            std::cout << "[ SKIPPED  ] " << probe.Name() << ": " << request.skip << "\n";
            continue;
        }
        auto* client = request.client != nullptr ? request.client : client_.get();
        auto reply = client->Send(probe.method, request.target, request.body, request.headers);
        // Runs before the reply is judged, so the setup is undone even when sending failed and the
        // ASSERT below ends the test.
        if (request.after) {
            request.after();
        }
        ASSERT_TRUE(reply.ok()) << reply.error();
        Verify(probe, reply.value());
    }
}

// The document lists every method a path has: any other gets 405 naming exactly the documented ones.
TEST_F(OpenApiContractTest, EveryPathHasExactlyTheDocumentedMethods) {
    for (const auto& [path, item] : document_["paths"].items()) {
        if (path == "/push/send" && !PushOn()) {
            continue;  // off without a broker: 404
        }
        std::set<std::string> documented;
        for (const std::string& method : kMethods) {
            if (item.contains(method)) {
                documented.insert(Upper(method));
            }
            if (method == "get" && item.contains(method)) {
                documented.insert("HEAD");  // answered wherever GET is
            }
        }
        // Puts a number in place of each parameter, so /codes/{id} becomes /codes/1. The requests
        // below carry no token, so the 405 has to come without one.
        const std::string target = std::regex_replace(path, std::regex("\\{[^}]*\\}"), "1");
        for (const std::string& method : kMethods) {
            // HEAD and OPTIONS are not sent, but they still count when the Allow header is
            // compared with the document.
            if (documented.contains(Upper(method)) || method == "head" || method == "options") {
                continue;
            }
            auto reply = client_->Send(Upper(method), target);
            ASSERT_TRUE(reply.ok()) << reply.error();
            EXPECT_EQ(reply.value().status, 405) << method << " " << path;
            std::set<std::string> allowed;
            std::stringstream list(reply.value().Header("allow"));
            // Splits at the commas and trims blanks, so "GET, HEAD, POST" gives three names.
            // Collected in a set, they may come in any order.
            for (std::string one; std::getline(list >> std::ws, one, ',');) {
                allowed.insert(one.substr(0, one.find_last_not_of(' ') + 1));
            }
            EXPECT_EQ(allowed, documented)
                << method << " " << path << ": Allow " << reply.value().Header("allow");
        }
    }
}

// Who the document says may call an operation, in the words of the route table.
std::string DocumentedAccess(const json& operation) {
    // An operation without its own security falls under the document-wide rule, which is written
    // out here as an access token and not read from the document. As in Prepare(), a documented
    // 403 marks an operation for administrators.
    const json security = operation.value("security", json::array({json{{"accessToken", json::array()}}}));
    if (security.empty()) {
        return "anyone";
    }
    if (security[0].contains("pushServerKey")) {
        return "push key";
    }
    return operation["responses"].contains("403") ? "admin token" : "token";
}

// Puts the route table's access into the words of DocumentedAccess(), so that the two sides
// compare as text. Reader and SessionToken share a word because that function has just one for
// both. The "?" matches none of its words, so an access without a case here fails the comparison.
std::string AccessOf(server::Access access) {
    switch (access) {
        case server::Access::Anyone:
            return "anyone";
        case server::Access::PushKey:
            return "push key";
        case server::Access::Admin:
            return "admin token";
        case server::Access::Reader:
        case server::Access::SessionToken:
            return "token";
    }
    return "?";
}

// Every route of the server is an operation of the document and every operation a route, with the
// same callers (HEAD comes with GET on both sides, so neither lists it).
TEST(OpenApiRoutesTest, TheDocumentListsExactlyTheServersRoutes) {
    // Builds one map from the document and one from the route table and compares them in both
    // directions, so an entry on one side alone is reported by name and a shared one is checked
    // for its callers.
    const json document = ToJson(YAML::LoadFile(kDocument));
    std::map<std::string, std::string> documented;  // "GET /codes" -> who may call it
    for (const auto& [path, item] : document["paths"].items()) {
        for (const std::string& method : kMethods) {
            if (item.contains(method)) {
                documented[Upper(method) + " " + path] = DocumentedAccess(item[method]);
            }
        }
    }
    std::map<std::string, std::string> served;
    for (const server::Route& route : server::ApiHandler::Routes()) {
        const std::string name = std::string(route.method) + " " + std::string(route.pattern);
        // emplace() keeps an existing entry and returns false, which reveals a route listed twice;
        // with an assignment the second would silently replace the first.
        EXPECT_TRUE(served.emplace(name, AccessOf(route.access)).second) << name << " is in the table twice";
    }
    for (const auto& [name, access] : served) {
        const auto found = documented.find(name);
        if (found == documented.end()) {
            ADD_FAILURE() << "the route " << name << " is missing from docs/openapi.yaml";
        } else {
            EXPECT_EQ(found->second, access)
                << name << ": the document and the route table name other callers";
        }
    }
    for (const auto& [name, access] : documented) {
        EXPECT_TRUE(served.contains(name)) << "docs/openapi.yaml lists " << name << ", which no route serves";
    }
}

// Shows that the checker can fail, since the contract test is worth no more than the mismatches it
// finds. Each case sets or removes one member of a valid ShiftCode, and `fits` says whether the
// result should pass.
TEST(OpenApiSchemaCheckTest, CatchesWhatTheServerCouldGetWrong) {
    const json document = ToJson(YAML::LoadFile(kDocument));
    const SchemaCheck schemas(document);
    const json shiftCode = document["components"]["schemas"]["ShiftCode"];
    const json good = {{"id", 1},
                       {"code", "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE"},
                       {"reward", "x"},
                       {"platform", "Universal"},
                       {"game", "Borderlands 3"},
                       {"discovery", "01/02/2023 13:05:00"},
                       {"expiry", nullptr}};
    struct MemberCase {
        const char* name;
        const char* member;
        json value;  // discarded: remove the member
        bool fits;
    };
    const MemberCase cases[] = {
        {"as stored", "reward", "x", true},
        {"expiry as a date", "expiry", "02/02/2023 00:00:00", true},
        {"id as text", "id", "1", false},
        {"unknown game", "game", "Borderlands 4", false},
        {"date without seconds", "discovery", "01/02/2023 13:05", false},
        {"missing code", "code", json(json::value_t::discarded), false},
        {"expiry as a number", "expiry", 5, false},
    };
    for (const MemberCase& c : cases) {
        json value = good;
        // A discarded value marks removal because null is a real value here: the expiry of `good`
        // is null, and that has to pass.
        if (c.value.is_discarded()) {
            value.erase(c.member);
        } else {
            value[c.member] = c.value;
        }
        std::vector<std::string> problems;
        schemas.Check(shiftCode, value, "code", problems);
        EXPECT_EQ(problems.empty(), c.fits) << c.name << ": " << (problems.empty() ? "" : problems.front());
    }
}

}  // namespace
