// A burst of installations opening the app at once: each client connects, creates a session
// (POST /sessions) and fetches the code list with it (GET /codes), over a connection of its own.
// Clients run `concurrency` at a time until `clients` are done; prints the total time, the
// per-client latency percentiles and the errors (a failed connection or any reply but 201/200).
//   sign_in_burst HOST PORT CLIENTS CONCURRENCY USERNAME PASSWORD
// Each client names its own address in X-Forwarded-For, as a proxy in front of the service would;
// run the server with --trusted-proxy 127.0.0.1 so the limits per client address apply to those.
// Loopback only.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "ClientText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchclient::AccessTokenIn;
using benchclient::AddressOf;
using benchclient::Percentile;

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Target {
    std::string host;
    std::string port;
    std::string body;  // the sign-in
};

// One client's sign-in and fetch: 0 when both succeeded, else the status that failed it (1 for a
// failed connection).
int RunClient(const Target& target, const tcp::resolver::results_type& endpoints, int index) {
    try {
        boost::asio::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(std::chrono::seconds(30));
        stream.connect(endpoints);
        const std::string address = AddressOf(index);

        http::request<http::string_body> signIn{http::verb::post, "/sessions", 11};
        signIn.set(http::field::host, target.host);
        signIn.set(http::field::content_type, "application/json");
        signIn.set("X-Forwarded-For", address);
        signIn.body() = target.body;
        signIn.prepare_payload();
        http::write(stream, signIn);
        beast::flat_buffer buffer;
        http::response<http::string_body> created;
        http::read(stream, buffer, created);
        if (created.result_int() != 201) {
            return static_cast<int>(created.result_int());
        }
        const std::string token = AccessTokenIn(created.body());

        http::request<http::empty_body> list{http::verb::get, "/codes", 11};
        list.set(http::field::host, target.host);
        list.set(http::field::authorization, token);
        list.set("X-Forwarded-For", address);
        http::write(stream, list);
        http::response<http::string_body> codes;
        http::read(stream, buffer, codes);
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return codes.result_int() == 200 ? 0 : static_cast<int>(codes.result_int());
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s HOST PORT CLIENTS CONCURRENCY USERNAME PASSWORD\n", argv[0]);
        return 2;
    }
    const Target target{argv[1], argv[2],
                        std::string(R"({"username":")") + argv[5] + R"(","password":")" + argv[6] + "\"}"};
    const int clients = std::atoi(argv[3]);
    const int concurrency = std::max(1, std::atoi(argv[4]));
    boost::asio::io_context resolving;
    const auto endpoints = tcp::resolver(resolving).resolve(target.host, target.port);

    std::atomic<int> next = 0;
    std::atomic<int> errors = 0;
    std::mutex failuresLock;
    std::map<int, int> failures;  // by status, 1 for a failed connection
    std::mutex latenciesLock;
    std::vector<double> latencies;  // milliseconds per client
    latencies.reserve(static_cast<std::size_t>(clients));
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < concurrency; ++w) {
        workers.emplace_back([&] {
            std::vector<double> mine;
            for (int index = next++; index < clients; index = next++) {
                const auto began = Clock::now();
                if (const int failed = RunClient(target, endpoints, index); failed != 0) {
                    ++errors;
                    std::lock_guard lock(failuresLock);
                    ++failures[failed];
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            }
            std::lock_guard lock(latenciesLock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double p50 = Percentile(latencies, 0.50);
    const double p99 = Percentile(latencies, 0.99);
    const double worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    std::printf("clients=%d concurrency=%d total_s=%.3f p50_ms=%.1f p99_ms=%.1f max_ms=%.1f errors=%d\n",
                clients, concurrency, seconds, p50, p99, worst, errors.load());
    for (const auto& [status, count] : failures) {
        std::printf("  failed with %s: %d\n", status == 1 ? "no connection" : std::to_string(status).c_str(),
                    count);
    }
    return 0;
}
