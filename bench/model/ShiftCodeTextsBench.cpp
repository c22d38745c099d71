// Deriving the four display texts of 1,000 codes, as the list does when every row refreshes its
// countdown in one frame. Reported as a share of a 60 Hz frame (frameShare, 1.0 = 16.7 ms), beside
// a reference that only formats the same, already split numbers with fmt, and their ratio.
#include <benchmark/benchmark.h>
#include <date/date.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "app/model/ShiftCode.h"

namespace {

using namespace std::chrono_literals;
using common::DateTime;
using kf::ShiftCode;

constexpr int kCodes = 1000;
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pinned to noon on 15 June 2024 rather than read from the system clock, so which codes count as
// expired, and every countdown, stay the same from run to run.
const DateTime kNow = DateTime{date::sys_days{date::year{2024} / 6 / 15}} + 12h;

// A mix like the real list: mostly live codes, some never expiring, some expired.
std::vector<ShiftCode> MakeCodes() {
    // The fixed seed repeats the same draws on each run with a given standard library. Each code
    // takes two draws, discovery first and then expiry, so adding or reordering a draw changes all
    // the data after it.
    std::mt19937 random{7};
    // Offsets run from 30 days before kNow to 400 days after it, so about 30 in 430, or 7%, of the
    // expiry dates already lie in the past.
    std::uniform_int_distribution<int> seconds{-30 * 86400, 400 * 86400};
    std::vector<ShiftCode> codes(kCodes);
    for (int i = 0; i < kCodes; ++i) {
        ShiftCode& code = codes[static_cast<std::size_t>(i)];
        // A quarter of the draw is -7.5 to 100 days; with the 40 days added, discovery falls 32.5
        // to 140 days before kNow, never in the future.
        code.SetDiscoveryDateTime(kNow - std::chrono::seconds{seconds(random) / 4 + 40 * 86400});
        code.SetExpiryDateTime(kNow + std::chrono::seconds{seconds(random)});
        // Indexes 0, 10, 20 and so on, 100 codes of the 1,000. They carry an expiry date as well.
        code.SetNeverExpires(i % 10 == 0);
    }
    return codes;
}

// The numbers behind the texts, split outside the timed loop.
struct Numbers {
    bool neverExpires;
    bool expired;
    long long days;
    // The countdown fields, days to seconds, hold a value only for a code that is live and does
    // expire; otherwise they stay zero and Reference doesn't read them.
    long hours, minutes, seconds;
    unsigned discoveryDay, discoveryMonth;
    int discoveryYear;
    unsigned expiryDay, expiryMonth;
    int expiryYear;
    long expiryHour, expiryMinute;
};

Numbers Split(const ShiftCode& code) {
    Numbers n{};
    n.neverExpires = code.NeverExpires();
    n.expired = code.Expired(kNow);
    const auto remaining = code.TimeRemainingDateTime(kNow);
    if (!n.neverExpires && !n.expired) {
        // Whole days come off first and the remainder is split into a clock: 90,061 s gives 1 day
        // and 3,661 s, which is 1 h 1 min 1 s.
        const auto days = date::floor<date::days>(remaining);
        const date::hh_mm_ss hms{std::chrono::floor<std::chrono::seconds>(remaining - days)};
        n.days = days.count();
        n.hours = hms.hours().count();
        n.minutes = hms.minutes().count();
        n.seconds = hms.seconds().count();
    }
    const auto discoveryDay = date::floor<date::days>(code.DiscoveryDateTime());
    const date::year_month_day discovery{discoveryDay};
    n.discoveryDay = static_cast<unsigned>(discovery.day());
    n.discoveryMonth = static_cast<unsigned>(discovery.month());
    n.discoveryYear = static_cast<int>(discovery.year());
    const auto expiryDay = date::floor<date::days>(code.ExpiryDateTime());
    const date::year_month_day expiry{expiryDay};
    // Subtracting the midnight of the expiry day leaves the time of day, cut to whole minutes
    // because the expiry text shows no seconds.
    const date::hh_mm_ss clock{std::chrono::floor<std::chrono::minutes>(code.ExpiryDateTime() - expiryDay)};
    n.expiryDay = static_cast<unsigned>(expiry.day());
    n.expiryMonth = static_cast<unsigned>(expiry.month());
    n.expiryYear = static_cast<int>(expiry.year());
    n.expiryHour = clock.hours().count();
    n.expiryMinute = clock.minutes().count();
    return n;
}

struct Texts {
    std::string remaining, expiry, discovery, status;
    bool operator==(const Texts&) const = default;
};

Texts Derive(const ShiftCode& code) {
    // The order must match the fields of Texts: all four are strings, so a swap would still
    // compile and show up only as a mismatch with Reference.
    return {code.TimeRemainingString(kNow), code.ExpiryString(), code.DiscoveryString(),
            code.CodeStatus(kNow)};
}

Texts Reference(const Numbers& n) {
    Texts texts;
    if (n.neverExpires) {
        texts.remaining = "No expiry";
        texts.expiry = "No expiry";
    } else {
        // An expired code keeps an empty countdown, and the comparison in Fixture requires the
        // same of TimeRemainingString.
        if (!n.expired) {
            texts.remaining = fmt::format("{}d {}h {}m {}s", n.days, n.hours, n.minutes, n.seconds);
        }
        // Calendar months count from 1 and kMonths from 0, so June, 6, reads index 5.
        texts.expiry = fmt::format("{:02} {} {:03} {:02}:{:02}", n.expiryDay, kMonths[n.expiryMonth - 1],
                                   n.expiryYear, n.expiryHour, n.expiryMinute);
    }
    texts.discovery =
        fmt::format("{:02} {} {:04}", n.discoveryDay, kMonths[n.discoveryMonth - 1], n.discoveryYear);
    texts.status = n.expired ? "Expired" : "Valid";
    return texts;
}

struct Fixture {
    std::vector<ShiftCode> codes = MakeCodes();
    std::vector<Numbers> numbers;
    bool same = true;

    Fixture() {
        for (const auto& code : codes) {
            numbers.push_back(Split(code));
            // One differing text clears the flag for good, and the short circuit then skips
            // further comparisons, while numbers still gets an entry for each code.
            same = same && Derive(code) == Reference(numbers.back());
        }
    }
};

const Fixture& Data() {
    // Built on the first call and shared by the three benchmarks. Each calls Data() before
    // starting its clock, so generating, splitting and comparing stay out of the timings.
    static const Fixture fixture;
    return fixture;
}

void DeriveAll(const Fixture& data) {
    for (const auto& code : data.codes) {
        Texts texts = Derive(code);
        // Makes the compiler treat the strings as used, so it can't drop the work being timed.
        benchmark::DoNotOptimize(texts);
    }
}

// Has the same loop and sink as DeriveAll, so the two differ only in how the texts are made.
void FormatAll(const Fixture& data) {
    for (const auto& numbers : data.numbers) {
        Texts texts = Reference(numbers);
        benchmark::DoNotOptimize(texts);
    }
}

using Clock = std::chrono::steady_clock;

// frameShare: wall time per iteration divided by the frame time (1.0 fills the frame).
void ReportFrameShare(benchmark::State& state, Clock::duration elapsed) {
    // For example, 600 iterations in one second take 1/600 s each, which is 0.1 of a 1/60 s frame.
    state.counters["frameShare"] = std::chrono::duration<double>(elapsed).count() /
                                   static_cast<double>(state.iterations()) / kFrameSeconds;
    state.SetItemsProcessed(state.iterations() * kCodes);
}

void BM_DisplayTexts1000(benchmark::State& state) {
    const Fixture& data = Data();
    if (!data.same) {
        // Timing is pointless unless both sides produce equal texts, so the run ends here, before
        // the loop and without a frame share.
        state.SkipWithError("derived texts differ from the reference");
        return;
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        DeriveAll(data);
    }
    ReportFrameShare(state, Clock::now() - start);
}
BENCHMARK(BM_DisplayTexts1000);

void BM_ReferenceFmt1000(benchmark::State& state) {
    const Fixture& data = Data();
    const auto start = Clock::now();
    for (auto _ : state) {
        FormatAll(data);
    }
    ReportFrameShare(state, Clock::now() - start);
}
BENCHMARK(BM_ReferenceFmt1000);

// Both in alternation within one measurement, so the ratio sees the same machine state.
void BM_DisplayTextsVsReference(benchmark::State& state) {
    const Fixture& data = Data();
    Clock::duration derived{}, reference{};
    for (auto _ : state) {
        const auto start = Clock::now();
        DeriveAll(data);
        // One reading both ends the derived part and starts the reference part, so no time falls
        // between them.
        const auto middle = Clock::now();
        FormatAll(data);
        const auto end = Clock::now();
        derived += middle - start;
        reference += end - middle;
    }
    const double iterations = static_cast<double>(state.iterations());
    // Divides total by total, not an average of per-iteration ratios: 3 ms derived against 2 ms
    // reference gives 1.5.
    state.counters["ratio"] =
        std::chrono::duration<double>(derived) / std::chrono::duration<double>(reference);
    state.counters["derivedFrameShare"] =
        std::chrono::duration<double>(derived).count() / iterations / kFrameSeconds;
    state.counters["referenceFrameShare"] =
        std::chrono::duration<double>(reference).count() / iterations / kFrameSeconds;
}
BENCHMARK(BM_DisplayTextsVsReference);

}  // namespace
