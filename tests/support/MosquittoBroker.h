#pragma once
// A real mosquitto broker for tests, run with the repository's configuration and ACL on a free
// loopback port:
//
//   kftest::MosquittoBroker broker;
//   if (!broker.Installed()) GTEST_SKIP() << "mosquitto is not installed";
//   ASSERT_TRUE(broker.Start().ok()) << broker.Log();
//   broker.Url();                                    // "mqtt://127.0.0.1:PORT"
//   broker.GatewayUser(), broker.GatewayPassword();  // the one account that may publish
//   broker.Stop(); broker.Restart();                 // same port, same saved sessions
//
// The gateway's password is new for every broker and goes into the password file through
// `mosquitto_passwd -U` (never on a command line). The destructor stops the broker and removes its
// folder. Use from one test thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "support/ChildProcess.h"

namespace kftest {

class MosquittoBroker {
public:
    MosquittoBroker();
    // With `tls`, a second listener serves MQTT over TLS with a self-signed certificate for
    // 127.0.0.1 and localhost (TlsUrl, CaFile).
    explicit MosquittoBroker(bool tls);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    static bool Installed();

    // Writes the configuration and the password file, picks a free port and waits until the broker runs.
    common::Status Start();
    // SIGTERM and wait: the broker saves its sessions on the way out.
    common::Status Stop();
    // SIGKILL: a crash.
    void Kill();
    // Starts again on the same port and folder.
    common::Status Restart();
    bool Running() const { return pid_ > 0; }
    // SIGSTOP / SIGCONT: a broker that keeps its connections open but answers nothing.
    void Freeze();
    void Thaw();

    std::uint16_t Port() const { return port_; }
    std::string Url() const;
    std::string TlsUrl() const;  // "mqtts://localhost:PORT"
    std::filesystem::path CaFile() const { return folder_.Path() / "broker-cert.pem"; }
    const std::string& GatewayUser() const { return gatewayUser_; }
    const std::string& GatewayPassword() const { return gatewayPassword_; }
    // The environment of a keyfinch-server whose push gateway (with `pushKey`) uses this broker.
    std::vector<std::pair<std::string, std::string>> GatewayEnvironment(const std::string& pushKey) const;
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    std::string Log() const;

private:
    common::Status WriteFiles();
    common::Status Launch();

    TempFolder folder_{"keyfinch-mqtt"};
    std::string gatewayUser_ = "keyfinch-gateway";
    std::string gatewayPassword_;
    std::uint16_t port_ = 0;
    std::uint16_t tlsPort_ = 0;
    bool tls_ = false;
    pid_t pid_ = -1;
};

// A loopback TCP port that nobody listened on a moment ago.
std::uint16_t FreeLoopbackPort();

// Fresh random hex text, for passwords and keys made by tests.
std::string RandomHex(std::size_t bytes);

}  // namespace kftest
