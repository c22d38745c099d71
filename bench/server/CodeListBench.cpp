// GET /codes through the request handler (session check plus the cached reply) beside the
// reference a cache-less server would pay: reading the list from the store and encoding it for
// every request. Same SQLite file, same 100 codes, same run. And what a connection does to put the
// reply on the wire: the kept status line and headers with today's date spliced in, beside Beast's
// serializer writing the same reply out of a response object built per request.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstring>

#include <filesystem>

#include "server/ApiHandler.h"
#include "server/SqliteStore.h"

namespace {

struct Fixture {
    Fixture() {
        path = std::filesystem::temp_directory_path() / fmt::format("keyfinch-bench-{}.db", ::getpid());
        store = server::SqliteStore::Open(path.string(), 4).value().release();
        (void)store->AddAccount("reader", server::Role::Reader, hasher.Hash("pw").value());
        std::vector<server::CodeFields> codes;
        for (int i = 0; i < 100; ++i) {
            codes.push_back(
                {fmt::format("B{:04}-AAAAA-BBBBB-CCCCC-DDDDD", i), "3 Golden Keys", "Universal",
                 "Borderlands 3", *common::ParseDateText("05/03/2021 17:00:00"),
                 i % 3 ? std::optional(*common::ParseDateText("05/03/2031 17:00:00")) : std::nullopt});
        }
        (void)store->ImportCodes(codes, server::ImportMode::Append);
        sessions =
            std::make_unique<server::SessionService>(*store, clock, hasher, server::SessionLifetimes{});
        cache = std::make_unique<server::EncodedCodeList>(*store);
        (void)cache->Reload();
        handler = std::make_unique<server::ApiHandler>(*store, clock, *sessions, *cache, nullptr);
        token = sessions->Create("reader", "pw").value().access_token;
    }
    ~Fixture() {
        delete store;
        std::filesystem::remove(path);
        std::filesystem::remove(path.string() + "-wal");
        std::filesystem::remove(path.string() + "-shm");
    }

    std::filesystem::path path;
    server::SystemUtcClock clock;
    server::PasswordHasher hasher{server::PasswordCost::Minimum};
    server::SqliteStore* store = nullptr;
    std::unique_ptr<server::SessionService> sessions;
    std::unique_ptr<server::EncodedCodeList> cache;
    std::unique_ptr<server::ApiHandler> handler;
    std::string token;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void GetCodesThroughHandler(benchmark::State& state) {
    auto& f = Shared();
    const server::ApiRequest request{"GET", "/codes", f.token, "", ""};
    for (auto _ : state) {
        auto reply = f.handler->Handle(request);
        benchmark::DoNotOptimize(reply.Body().size());
    }
}

void ReferenceReadAndEncodeEachTime(benchmark::State& state) {
    auto& f = Shared();
    for (auto _ : state) {
        auto codes = f.store->ListCodes();
        auto reply = server::EncodedCodeList::Encode(codes.value());
        benchmark::DoNotOptimize(reply.body.size());
    }
}

constexpr const char* kDate = "Thu, 24 Dec 2026 17:00:00 GMT";

// The bytes of the status line and headers, as a socket write would take them from the buffers.
template <class Buffers>
std::size_t HeadBytes(const Buffers& buffers, std::size_t bodySize) {
    return boost::asio::buffer_size(buffers) - bodySize;
}

void WireReplyWithDateSpliced(benchmark::State& state) {
    auto& f = Shared();
    const server::ApiRequest request{"GET", "/codes", f.token, "", ""};
    const auto reply = f.handler->Handle(request);
    const server::WireReply& wire = *reply.wire;
    std::array<char, 29> date{};
    for (auto _ : state) {
        std::memcpy(date.data(), kDate, date.size());
        benchmark::DoNotOptimize(date.data());
        const std::array<boost::asio::const_buffer, 6> buffers{
            boost::asio::buffer(wire.head), boost::asio::buffer(date),
            boost::asio::buffer(wire.tail), boost::asio::const_buffer(),
            boost::asio::buffer("\r\n", 2), boost::asio::buffer(wire.body.data(), wire.body.size())};
        benchmark::DoNotOptimize(HeadBytes(buffers, wire.body.size()));
        benchmark::ClobberMemory();
    }
}

void ReferenceBeastSerializer(benchmark::State& state) {
    namespace http = boost::beast::http;
    auto& f = Shared();
    const server::ApiRequest request{"GET", "/codes", f.token, "", ""};
    const auto reply = f.handler->Handle(request);
    const std::string& body = reply.Body();
    for (auto _ : state) {
        http::response<http::span_body<const char>> res(http::status::ok, 11);
        res.set(http::field::server, "keyfinch-server");
        res.set(http::field::date, kDate);
        for (const auto& [name, value] : reply.headers) {
            res.set(name, value);
        }
        res.set(http::field::content_type, "application/json");
        res.body() = http::span_body<const char>::value_type(body.data(), body.size());
        res.prepare_payload();
        res.keep_alive(true);
        http::response_serializer<http::span_body<const char>> serializer(res);
        boost::beast::error_code ec;
        std::size_t bytes = 0;
        while (!serializer.is_done() && !ec) {
            serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
                const std::size_t size = boost::asio::buffer_size(buffers);
                bytes += size;
                serializer.consume(size);
            });
        }
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(GetCodesThroughHandler);
BENCHMARK(ReferenceReadAndEncodeEachTime);
BENCHMARK(WireReplyWithDateSpliced);
BENCHMARK(ReferenceBeastSerializer);

}  // namespace

BENCHMARK_MAIN();
