/*
 * Starts a server whose push gateway talks to a test broker and waits until the two are connected.
 * Start brings up the broker first, because its details go into the server's environment, then
 * leaves the rest to StartAnother. Readiness is read from the server's log, by counting one fixed
 * sentence.
 */
#include "support/PushGatewayServer.h"

#include <thread>

namespace kftest {
namespace {

// This must match the server's log text exactly; if the wording changes there, each wait runs into
// its timeout.
constexpr std::string_view kConnected = "push gateway connected to the broker";

int Occurrences(const std::string& text, std::string_view needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

ServerOptions WithPushGateway(ServerOptions options, const MosquittoBroker& broker, const std::string& key) {
    for (auto& entry : broker.GatewayEnvironment(key)) {
        options.serveEnvironment.push_back(std::move(entry));
    }
    return options;
}

bool WaitForPushGateway(const ServerProcess& server, int connections, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count covers the whole log, not just what came since the call: to wait for a first
    // reconnection, pass 2.
    while (Occurrences(server.Log(), kConnected) < connections) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

PushGatewayServer::PushGatewayServer(ServerOptions options) : options_(std::move(options)) {}

common::Status PushGatewayServer::Start() {
    // A broker that already runs is kept, so calling Start again replaces only the server.
    if (!broker_.Running()) {
        if (auto started = broker_.Start(); !started.ok()) {
            return common::Error{"the broker did not start: " + started.error()};
        }
    }
    std::string problem;
    server_ = StartAnother(options_, problem);
    if (!server_) {
        return common::Error{problem};
    }
    return {};
}

std::unique_ptr<ServerProcess> PushGatewayServer::StartAnother(ServerOptions options,
                                                               std::string& problem) const {
    auto server = std::make_unique<ServerProcess>(WithPushGateway(std::move(options), broker_, key_));
    if (auto started = server->Start(); !started.ok()) {
        // The log is copied into the problem now, because returning null destroys the server
        // object.
        problem = "the server did not start: " + started.error() + "\n" + server->Log();
        return nullptr;
    }
    if (!WaitForPushGateway(*server)) {
        problem = "the push gateway never connected to the broker\n" + server->Log();
        return nullptr;
    }
    return server;
}

std::string PushGatewayServer::Log() const {
    // server_ is null after a failed Start, and the broker's log is still useful then.
    return (server_ ? server_->Log() : std::string()) + "\n--- broker ---\n" + broker_.Log();
}

}  // namespace kftest
