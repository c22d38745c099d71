#pragma once
// A real nginx for tests, in the foreground with its files in a private folder:
//
//   kftest::NginxProcess nginx;
//   if (!nginx.Installed()) GTEST_SKIP() << "nginx is not installed";
//   ASSERT_TRUE(nginx.Start(siteConfiguration, port).ok()) << nginx.ErrorLog();
//
// `site` is what a site file in sites-enabled/ holds (upstream and server blocks); it is placed in
// a main configuration without a master process, whose logs, pid file and temporary folders are
// in the folder. Start waits until `port` accepts connections. The destructor stops nginx.
// Use from one test thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/Result.h"
#include "support/ChildProcess.h"

namespace kftest {

class NginxProcess {
public:
    NginxProcess() = default;
    ~NginxProcess();
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    static std::filesystem::path Binary();  // empty when nginx is not installed
    static bool Installed() { return !Binary().empty(); }

    common::Status Start(const std::string& site, std::uint16_t port);
    void Stop();
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    // nginx's error log and whatever it printed.
    std::string ErrorLog() const;

private:
    TempFolder folder_{"keyfinch-nginx"};
    pid_t pid_ = -1;
};

// Replaces the first occurrence of each `from` in `text` with its `to`; an error naming the first
// `from` that `text` does not hold (a shipped example that changed under a test).
common::Status ReplaceEach(std::string& text,
                           const std::vector<std::pair<std::string, std::string>>& changes);

}  // namespace kftest
