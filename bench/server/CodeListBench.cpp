// GET /codes through the request handler (session check plus the cached reply) beside the
// reference a cache-less server would pay: reading the list from the store and encoding it for
// every request. Same SQLite file, same 100 codes, same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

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
                 "Borderlands 3", *kf::ParseDateText("05/03/2021 17:00:00"),
                 i % 3 ? std::optional(*kf::ParseDateText("05/03/2031 17:00:00")) : std::nullopt});
        }
        (void)store->ImportCodes(codes, server::ImportMode::Append);
        sessions =
            std::make_unique<server::SessionService>(*store, clock, hasher, server::SessionLifetimes{});
        cache = std::make_unique<server::CodeListCache>(*store);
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
    server::SystemClock clock;
    server::PasswordHasher hasher{server::PasswordCost::Minimum};
    server::SqliteStore* store = nullptr;
    std::unique_ptr<server::SessionService> sessions;
    std::unique_ptr<server::CodeListCache> cache;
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
        auto reply = server::CodeListCache::Encode(codes.value());
        benchmark::DoNotOptimize(reply.body.size());
    }
}

BENCHMARK(GetCodesThroughHandler);
BENCHMARK(ReferenceReadAndEncodeEachTime);

}  // namespace

BENCHMARK_MAIN();
