/*
 * Runs nginx as a child of the test and reports when it is ready. Start writes the site text and a
 * small main configuration into the private folder, spawns the binary, then polls the port until a
 * connection succeeds, the child exits or ten seconds pass. pid_ links Start, Stop and the
 * destructor: above zero, it names a child to terminate. ReplaceEach stands apart and edits a text
 * in place.
 */
#include "support/NginxProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace kftest {
namespace {

using namespace std::chrono_literals;

// A completed TCP connection on loopback is the whole check; no bytes are sent, so true shows a
// listener and not that the site answers as wanted. A failed socket call also gives false, and
// Start then simply tries again.
bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

NginxProcess::~NginxProcess() {
    Stop();
}

std::filesystem::path NginxProcess::Binary() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (std::filesystem::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::string NginxProcess::ErrorLog() const {
    return ReadWholeFile(folder_.Path() / "nginx.out") + ReadWholeFile(folder_.Path() / "error.log");
}

common::Status NginxProcess::Start(const std::string& site, std::uint16_t port) {
    const auto binary = Binary();
    if (binary.empty()) {
        return common::Error{"nginx is not installed"};
    }
    const auto& folder = folder_.Path();
    const std::string dir = folder.string();
    std::ofstream(folder / "site.conf") << site;
    // With no daemon and no master process, nginx stays in the one process that was spawned, so
    // pid_ is the process that serves.
    std::ofstream(folder / "nginx.conf")
        << "daemon off;\nmaster_process off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
        << "/error.log;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " << dir
        << "/body;\n  proxy_temp_path " << dir << "/proxy;\n  fastcgi_temp_path " << dir
        << "/fastcgi;\n  uwsgi_temp_path " << dir << "/uwsgi;\n  scgi_temp_path " << dir
        << "/scgi;\n  include " << dir << "/site.conf;\n}\n";
    ChildOptions options;
    options.outputFile = folder / "nginx.out";
    // The -p folder is the prefix against which nginx resolves the relative names error.log and
    // nginx.conf.
    auto pid = SpawnChild({binary.string(), "-p", dir, "-e", "error.log", "-c", "nginx.conf"}, options);
    if (!pid.ok()) {
        return common::Error{pid.error()};
    }
    pid_ = pid.value();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Accepts(port)) {
        if (auto code = PollChild(pid_)) {
            // The child has ended, so its pid is forgotten; otherwise Stop would later act on a
            // number that may belong to another process.
            pid_ = -1;
            return common::Error{"nginx exited with " + std::to_string(*code) + ":\n" + ErrorLog()};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Stop();
            return common::Error{"nginx did not listen on port " + std::to_string(port) + " in time:\n" +
                                 ErrorLog()};
        }
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

void NginxProcess::Stop() {
    if (pid_ > 0) {
        TerminateChild(pid_, 10s);
    }
}

common::Status ReplaceEach(std::string& text,
                           const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [from, to] : changes) {
        // Each search starts at the front of the text as changed so far, so a later pair can match
        // what an earlier one put in: a to b, then b to c, turns "a b" into "c b". After an error
        // the earlier changes remain.
        const auto at = text.find(from);
        if (at == std::string::npos) {
            return common::Error{"the text no longer holds " + from};
        }
        text.replace(at, from.size(), to);
    }
    return {};
}

}  // namespace kftest
