// A storm of clients arriving at once: every client's connect is issued at the same instant, then
// each (optionally) signs in with the shared account (POST /sessions) and fetches one path with
// gzip accepted, over a connection of its own, and closes. Times are taken from the instant the
// storm began, so they include the wait in the listen queue. Prints the time to the last answer,
// the percentiles of the clients' answer times and the errors (a failed connection, a time-out, or
// any status but 201/200). With a sign-in it also prints when the sign-ins were answered
// (first, p50, p99), which tells the wait for the password check and the sessions' commit from
// the fetches after it.
//   connection_storm HOST PORT CLIENTS THREADS PATH [USERNAME PASSWORD | --token TOKEN]
// With a user name each client names its own address in X-Forwarded-For, as a proxy in front of
// the service would; run the server with --trusted-proxy 127.0.0.1 so the limits per client
// address apply to those. Loopback only.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "ClientText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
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
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kClientTimeout = std::chrono::seconds(30);

struct Storm {
    std::string host;
    std::string path;
    std::string signIn;  // the sign-in body; empty: fetch with `token`
    std::string token;
    tcp::endpoint endpoint;
    Clock::time_point start;
};

struct Outcome {
    double signedInMs = 0;  // from the storm's start to the sign-in's answer
    double ms = 0;          // from the storm's start to the last byte of the fetch
    int failed = 0;         // 0, the failing status, or 1 for no connection / a time-out
};

// One client: connect, sign in (when asked), fetch, then record its outcome.
class Client : public std::enable_shared_from_this<Client> {
public:
    Client(net::io_context& io, const Storm& storm, int index, Outcome& outcome)
        : stream_(io), storm_(storm), index_(index), outcome_(outcome) {}

    void Begin() {
        stream_.expires_after(kClientTimeout);
        stream_.async_connect(storm_.endpoint, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                return self->Finish(1);
            }
            if (self->storm_.signIn.empty()) {
                return self->Fetch(self->storm_.token);
            }
            self->SignIn();
        });
    }

private:
    void SignIn() {
        signIn_ = {http::verb::post, "/sessions", 11};
        signIn_.set(http::field::host, storm_.host);
        signIn_.set(http::field::content_type, "application/json");
        signIn_.set("X-Forwarded-For", AddressOf(index_));
        signIn_.body() = storm_.signIn;
        signIn_.prepare_payload();
        http::async_write(stream_, signIn_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->Finish(1);
            }
            http::async_read(self->stream_, self->buffer_, self->created_,
                             [self](beast::error_code readEc, std::size_t) {
                                 if (readEc) {
                                     return self->Finish(1);
                                 }
                                 if (self->created_.result_int() != 201) {
                                     return self->Finish(static_cast<int>(self->created_.result_int()));
                                 }
                                 self->outcome_.signedInMs = self->SinceStart();
                                 self->Fetch(AccessTokenIn(self->created_.body()));
                             });
        });
    }

    void Fetch(const std::string& token) {
        fetch_ = {http::verb::get, storm_.path, 11};
        fetch_.set(http::field::host, storm_.host);
        fetch_.set(http::field::accept_encoding, "gzip");
        if (!token.empty()) {
            fetch_.set(http::field::authorization, token);
        }
        if (!storm_.signIn.empty()) {
            fetch_.set("X-Forwarded-For", AddressOf(index_));
        }
        http::async_write(stream_, fetch_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return self->Finish(1);
            }
            http::async_read(
                self->stream_, self->buffer_, self->reply_, [self](beast::error_code readEc, std::size_t) {
                    if (readEc) {
                        return self->Finish(1);
                    }
                    self->Finish(
                        self->reply_.result_int() == 200 ? 0 : static_cast<int>(self->reply_.result_int()));
                });
        });
    }

    double SinceStart() const {
        return std::chrono::duration<double, std::milli>(Clock::now() - storm_.start).count();
    }

    void Finish(int failed) {
        outcome_.ms = SinceStart();
        outcome_.failed = failed;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    const Storm& storm_;
    const int index_;
    Outcome& outcome_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> signIn_;
    http::response<http::string_body> created_;
    http::request<http::empty_body> fetch_;
    http::response<http::string_body> reply_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: %s HOST PORT CLIENTS THREADS PATH [USERNAME PASSWORD | --token TOKEN]\n",
                     argv[0]);
        return 2;
    }
    Storm storm{argv[1], argv[5], {}, {}, {}, {}};
    if (argc == 8 && std::string(argv[6]) == "--token") {
        storm.token = argv[7];
    } else if (argc == 8) {
        storm.signIn = std::string(R"({"username":")") + argv[6] + R"(","password":")" + argv[7] + "\"}";
    }
    const int clients = std::max(1, std::atoi(argv[3]));
    const int threads = std::max(1, std::atoi(argv[4]));
    {
        net::io_context resolving;
        storm.endpoint = *tcp::resolver(resolving).resolve(argv[1], argv[2]).begin();
    }

    std::vector<Outcome> outcomes(static_cast<std::size_t>(clients));
    std::vector<std::unique_ptr<net::io_context>> contexts;
    for (int t = 0; t < threads; ++t) {
        contexts.push_back(std::make_unique<net::io_context>(1));
    }
    // Every client is set up before the clock starts; the connects go out together.
    std::vector<std::shared_ptr<Client>> waiting;
    waiting.reserve(outcomes.size());
    for (int i = 0; i < clients; ++i) {
        auto& io = *contexts[static_cast<std::size_t>(i % threads)];
        waiting.push_back(std::make_shared<Client>(io, storm, i, outcomes[static_cast<std::size_t>(i)]));
    }
    storm.start = Clock::now();
    for (auto& client : waiting) {
        client->Begin();
    }
    waiting.clear();
    std::vector<std::thread> runners;
    for (auto& io : contexts) {
        runners.emplace_back([&io] { io->run(); });
    }
    for (auto& runner : runners) {
        runner.join();
    }

    std::vector<double> times;
    std::map<int, int> failures;
    int errors = 0;
    for (const auto& outcome : outcomes) {
        times.push_back(outcome.ms);
        if (outcome.failed != 0) {
            ++errors;
            ++failures[outcome.failed];
        }
    }
    const double last = *std::max_element(times.begin(), times.end());
    std::printf("clients=%d threads=%d last_ms=%.1f p50_ms=%.1f p99_ms=%.1f max_ms=%.1f errors=%d\n", clients,
                threads, last, Percentile(times, 0.50), Percentile(times, 0.99), last, errors);
    if (!storm.signIn.empty()) {
        std::vector<double> signedIn;
        for (const auto& outcome : outcomes) {
            if (outcome.signedInMs > 0) {
                signedIn.push_back(outcome.signedInMs);
            }
        }
        if (!signedIn.empty()) {
            std::printf("signed_in=%zu first_ms=%.1f p50_ms=%.1f p99_ms=%.1f\n", signedIn.size(),
                        *std::min_element(signedIn.begin(), signedIn.end()), Percentile(signedIn, 0.50),
                        Percentile(signedIn, 0.99));
        }
    }
    for (const auto& [status, count] : failures) {
        std::printf("  failed with %s: %d\n",
                    status == 1 ? "no connection or time-out" : std::to_string(status).c_str(), count);
    }
    return errors == 0 ? 0 : 1;
}
