#pragma once
// The real keyfinch-server with its push gateway connected to a real mosquitto broker, for the
// tests of pushes and what follows them (webhooks, devices):
//
//   if (!kftest::PushGatewayServer::Installed()) GTEST_SKIP() << "mosquitto is not installed";
//   kftest::PushGatewayServer push(options);          // options as for ServerProcess
//   ASSERT_TRUE(push.Start().ok()) << push.Log();      // broker up, gateway connected to it
//   push.Server().Port(); push.Broker().Url(); push.Key();  // the push server key, "key=HEX"
//   auto second = push.StartAnother(options);         // one more server on the same broker
//
// The broker account and the key are new for every fixture and reach the server through its
// environment. Use from one test thread.
#include <memory>
#include <string>

#include "common/Result.h"
#include "support/MosquittoBroker.h"
#include "support/ServerProcess.h"

namespace kftest {

// Adds the gateway's environment (the broker, its account, the push server key `key`) to `options`.
ServerOptions WithPushGateway(ServerOptions options, const MosquittoBroker& broker, const std::string& key);
// Waits until `server`'s log has said `connections` times that its gateway connected to the broker.
bool WaitForPushGateway(const ServerProcess& server, int connections = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

class PushGatewayServer {
public:
    static bool Installed() { return MosquittoBroker::Installed(); }

    explicit PushGatewayServer(ServerOptions options = {});

    // Starts the broker (unless it runs), then the server, and waits until its gateway connected.
    common::Status Start();
    // Another server with `options` on the same broker and key, started and connected; null (with
    // the reason in `problem`) when it is not.
    std::unique_ptr<ServerProcess> StartAnother(ServerOptions options, std::string& problem) const;

    MosquittoBroker& Broker() { return broker_; }
    ServerProcess& Server() { return *server_; }
    const ServerProcess& Server() const { return *server_; }
    const std::string& Key() const { return key_; }
    // The server's log, then the broker's.
    std::string Log() const;

private:
    const std::string key_ = "key=" + RandomHex(24);
    MosquittoBroker broker_;
    ServerOptions options_;
    std::unique_ptr<ServerProcess> server_;
};

}  // namespace kftest
