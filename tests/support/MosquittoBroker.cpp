/*
 * Runs a mosquitto process in a temporary folder and follows it through its pid. Start writes the
 * password file and any certificate once, then tries ports until Launch succeeds; Restart calls
 * Launch again with the ports and files already there. Launch fills in the configuration template,
 * spawns the broker and watches its log until it reports running. A positive pid_ means there is a
 * process to signal, and the paths that end the broker set it back to -1.
 */
#include "support/MosquittoBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "support/TestCertificate.h"

namespace kftest {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(20);
constexpr const char* kBroker = "/usr/sbin/mosquitto";
constexpr const char* kPasswd = "/usr/bin/mosquitto_passwd";

std::filesystem::path ConfigDir() {
    return std::filesystem::path(KEYFINCH_SOURCE_DIR) / "deploy" / "mqtt";
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again and the loop ends.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Looks up the effective user, not the login name; a user id without a passwd entry yields "root".
std::string CurrentUser() {
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "root";
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    std::uint16_t port = 0;
    // The address still has port 0 here, which makes the kernel choose a free port; getsockname
    // then reads back the choice. If either call fails, the result stays 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Each byte gives two digits, high half first: 0x3f becomes "3f", and RandomHex(16) returns 32
// characters.
std::string RandomHex(std::size_t bytes) {
    std::random_device random;
    std::string text;
    constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned>(random()) & 0xffu;
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

MosquittoBroker::MosquittoBroker() : gatewayPassword_(RandomHex(16)) {}

MosquittoBroker::MosquittoBroker(bool tls) : gatewayPassword_(RandomHex(16)), tls_(tls) {}

std::string MosquittoBroker::TlsUrl() const {
    return "mqtts://localhost:" + std::to_string(tlsPort_);
}

// The body runs before the members are destroyed, so the broker is stopped while its folder still
// exists.
MosquittoBroker::~MosquittoBroker() {
    if (pid_ > 0) {
        (void)Stop();
    }
}

bool MosquittoBroker::Installed() {
    // Both programs are needed, as Start runs the password tool before the broker.
    return access(kBroker, X_OK) == 0 && access(kPasswd, X_OK) == 0;
}

std::string MosquittoBroker::Url() const {
    return "mqtt://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::pair<std::string, std::string>> MosquittoBroker::GatewayEnvironment(
    const std::string& pushKey) const {
    return {{"KEYFINCH_PUSH_SERVER_KEY", pushKey},
            {"KEYFINCH_BROKER_URL", Url()},
            {"KEYFINCH_BROKER_USERNAME", gatewayUser_},
            {"KEYFINCH_BROKER_PASSWORD", gatewayPassword_}};
}

std::string MosquittoBroker::Log() const {
    return ReadWholeFile(folder_.Path() / "broker.log");
}

common::Status MosquittoBroker::WriteFiles() {
    const auto passwordFile = folder_.Path() / "passwd";
    {
        // The inner block closes the stream, so the line is on disk before mosquitto_passwd opens
        // the file.
        std::ofstream out(passwordFile, std::ios::trunc);
        out << gatewayUser_ << ":" << gatewayPassword_ << "\n";
        if (!out) {
            return common::Error{"cannot write " + passwordFile.string()};
        }
    }
    std::filesystem::permissions(passwordFile,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (tls_) {
        if (auto written = WriteSelfSignedCertificate(CaFile(), folder_.Path() / "broker-key.pem",
                                                      "IP:127.0.0.1,DNS:localhost");
            !written.ok()) {
            return written;
        }
    }
    // Hashes the plain "user:password" lines in place.
    auto hashed = RunChild({kPasswd, "-U", passwordFile.string()}, {});
    // An ok result says just that the tool ran; its exit code tells whether the hashing worked.
    if (!hashed.ok() || hashed.value().exitCode != 0) {
        return common::Error{"mosquitto_passwd failed: " +
                             (hashed.ok() ? hashed.value().output : hashed.error())};
    }
    return {};
}

common::Status MosquittoBroker::Start() {
    if (pid_ > 0) {
        return common::Error{"the broker is already running"};
    }
    if (auto written = WriteFiles(); !written.ok()) {
        return written;
    }
    // Another process may take the port between the probe and the broker's bind: try a few.
    common::Status launched = common::Error{"no free port"};
    // Each attempt takes new ports but reuses the files from WriteFiles, which do not depend on
    // the port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        tlsPort_ = tls_ ? FreeLoopbackPort() : 0;
        launched = Launch();
        if (launched.ok()) {
            return launched;
        }
    }
    return launched;
}

// Needs an earlier Start, which chose port_ and wrote the password file. Neither is renewed, so
// clients can reconnect with the same URL and password.
common::Status MosquittoBroker::Restart() {
    if (pid_ > 0) {
        return common::Error{"the broker is still running"};
    }
    common::Status launched = common::Error{"not started"};
    // The old socket may linger for a moment after a kill.
    for (int attempt = 0; attempt < 20; ++attempt) {
        launched = Launch();
        if (launched.ok()) {
            return launched;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return launched;
}

common::Status MosquittoBroker::Launch() {
    std::ifstream templ(ConfigDir() / "mosquitto.conf");
    std::string config((std::istreambuf_iterator<char>(templ)), std::istreambuf_iterator<char>());
    // A template that cannot be opened also reads as empty text, so this covers both cases.
    if (config.empty()) {
        return common::Error{"cannot read " + (ConfigDir() / "mosquitto.conf").string()};
    }
    ReplaceAll(config, "@BIND@", "127.0.0.1");
    ReplaceAll(config, "@PORT@", std::to_string(port_));
    ReplaceAll(config, "@DIR@", folder_.Path().string());
    ReplaceAll(config, "@ACL_FILE@", (ConfigDir() / "acl").string());
    ReplaceAll(config, "@USER@", CurrentUser());
    if (tls_) {
        // Appended last because mosquitto applies certfile and keyfile to the listener named
        // before them; the plain listener stays without TLS.
        config += "\nlistener " + std::to_string(tlsPort_) + " 127.0.0.1\ncertfile " + CaFile().string() +
                  "\nkeyfile " + (folder_.Path() / "broker-key.pem").string() + "\n";
    }
    const auto configFile = folder_.Path() / "mosquitto.conf";
    {
        std::ofstream out(configFile, std::ios::trunc);
        out << config;
    }
    const auto logFile = folder_.Path() / "broker.log";
    // The log is appended to across launches. After a first run that left 900 bytes, the search
    // below starts at 900, so the old " running" line cannot pass for the new one.
    const std::size_t offset = ReadWholeFile(logFile).size();
    ChildOptions child;
    child.outputFile = logFile;
    auto pid = SpawnChild({kBroker, "-c", configFile.string()}, child);
    if (!pid.ok()) {
        return common::Error{pid.error()};
    }
    pid_ = pid.value();
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string log = ReadWholeFile(logFile);
        if (log.find(" running", offset) != std::string::npos) {
            return {};
        }
        if (auto code = PollChild(pid_)) {
            // PollChild has already reaped the process, so the pid must be forgotten before the
            // system gives it to another one.
            pid_ = -1;
            return common::Error{"mosquitto exited with " + std::to_string(*code) + ":\n" +
                                 log.substr(offset)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Ends the late broker and resets pid_, so another attempt does not leave two running.
    Kill();
    return common::Error{"mosquitto did not start in time:\n" + Log()};
}

common::Status MosquittoBroker::Stop() {
    if (pid_ <= 0) {
        return {};
    }
    // A process halted by Freeze would not act on SIGTERM until continued, and the wait would run
    // out.
    Thaw();
    // An exit code of whatever value counts as stopped. On timeout the child has been killed, and
    // pid_ is -1 in both cases.
    if (!TerminateChild(pid_, kStopTimeout)) {
        return common::Error{"mosquitto did not stop after SIGTERM"};
    }
    return {};
}

void MosquittoBroker::Freeze() {
    // The guard matters: kill with pid -1 would signal every process this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGSTOP);
    }
}

void MosquittoBroker::Thaw() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
    }
}

void MosquittoBroker::Kill() {
    // SIGKILL also ends a frozen process, so no Thaw is needed.
    KillChild(pid_, kStopTimeout);
}

}  // namespace kftest
