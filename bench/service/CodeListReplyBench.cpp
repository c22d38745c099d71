// How long the client takes to turn a 1,000-code list reply into ShiftCode records, beside
// simdjson parsing the same bytes and visiting every member (the reference: the fastest JSON
// reader there is, doing no more than reading). The ratio of the two is the figure to watch.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

#include "app/service/ServiceReplies.h"

#if KEYFINCH_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

// A reply as the service sends it: escaped slashes in the dates, every tenth code never expiring.
std::string CodeListReply(int count) {
    std::string codes;
    for (int i = 0; i < count; ++i) {
        const std::string expiry =
            i % 10 == 0 ? "null" : fmt::format(R"("{:02}\/{:02}\/2024 18:00:00")", 1 + i % 28, 1 + i % 12);
        codes += fmt::format(
            R"({}{{"id":{},"code":"K{:04}-ABCDE-FGHIJ-KLMNO-PQRST","reward":"3 Golden Keys","platform":"Universal",)"
            R"("game":"Borderlands 3","discovery":"{:02}\/{:02}\/2023 10:00:00","expiry":{}}})",
            i == 0 ? "" : ",", i + 1, i, 1 + i % 28, 1 + i % 12, expiry);
    }
    return R"({"statusCode":200,"success":true,"messages":[],"data":{"shiftCodes":[)" + codes + "]}}";
}

const std::string& Reply() {
    static const std::string reply = CodeListReply(1000);
    return reply;
}

void BM_ParseCodeListReply(benchmark::State& state) {
    const std::string& reply = Reply();
    for (auto _ : state) {
        auto list = kf::ParseCodeListReply(reply);
        if (!list.ok() || list->size() != 1000) {
            state.SkipWithError("reply not read");
            break;
        }
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ParseCodeListReply);

// The share of the work that is nlohmann's DOM alone.
void BM_NlohmannDomOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto json = nlohmann::json::parse(Reply());
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_NlohmannDomOnly);

#if KEYFINCH_HAVE_SIMDJSON
void BM_SimdjsonReadsTheSameBytes(benchmark::State& state) {
    const simdjson::padded_string reply(Reply());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(reply).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("reply not read");
            break;
        }
        std::size_t bytes = 0;
        for (simdjson::dom::element code : root["data"]["shiftCodes"].get_array()) {
            int64_t id = code["id"].get_int64();
            bytes += static_cast<std::size_t>(id);
            for (const char* name : {"code", "reward", "platform", "game", "discovery"}) {
                bytes += std::string_view(code[name].get_string()).size();
            }
            simdjson::dom::element expiry = code["expiry"];
            if (expiry.is_string()) {
                bytes += std::string_view(expiry.get_string()).size();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Reply().size()));
}
BENCHMARK(BM_SimdjsonReadsTheSameBytes);
#endif

}  // namespace

BENCHMARK_MAIN();
