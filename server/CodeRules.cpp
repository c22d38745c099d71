/*
 * Turns the optional texts of a request body into typed fields, stopping at the first one that
 * breaks a rule. The Check functions return an empty optional when a text passes and a failure
 * naming the field when it does not; the Read functions return the parsed date instead.
 * ValidateCodeChange runs them over the members that are present. ValidateNewCode first demands
 * all six members and then calls ValidateCodeChange, so a new code and an edit obey the same
 * rules.
 */
#include "server/CodeRules.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "server/TextRules.h"

namespace server {
namespace {

constexpr std::size_t kCodeLength = 29;
constexpr int kCodeHyphens = 4;
constexpr std::size_t kMaxReward = 40;
constexpr std::size_t kMaxPlatform = 20;

Failure FieldFailure(std::string_view field, std::string_view rule) {
    return Failure{Problem::InvalidField, fmt::format("\"{}\" {}", field, rule)};
}

std::optional<Failure> CheckText(std::string_view field, std::string_view text) {
    if (!IsAcceptableText(text)) {
        return FieldFailure(field, "must not contain control characters");
    }
    return std::nullopt;
}

std::optional<Failure> CheckCode(std::string_view text) {
    if (auto bad = CheckText("code", text)) {
        return bad;
    }
    // Five groups of five and four hyphens make 5 * 5 + 4 = 29. Only the two totals are compared;
    // where the hyphens stand is not part of the rule.
    const auto hyphens = std::count(text.begin(), text.end(), '-');
    if (CharacterCount(text) != kCodeLength || hyphens != kCodeHyphens) {
        return FieldFailure("code",
                            "must be 29 characters with 4 hyphens, like XXXXX-XXXXX-XXXXX-XXXXX-XXXXX");
    }
    return std::nullopt;
}

std::optional<Failure> CheckLength(std::string_view field, std::string_view text, std::size_t max) {
    if (auto bad = CheckText(field, text)) {
        return bad;
    }
    const auto count = CharacterCount(text);
    // The limit is inclusive and counts characters, not bytes. A member that is sent but empty
    // counts 0 and is refused, which differs from a member that is not sent.
    if (count < 1 || count > max) {
        return FieldFailure(field, fmt::format("must be 1 to {} characters", max));
    }
    return std::nullopt;
}

// The match is exact, including case, so "borderlands 2" is refused. CheckText is not needed
// first, because only a listed name gets through.
std::optional<Failure> CheckGame(std::string_view text) {
    const auto& games = KnownGames();
    if (std::find(games.begin(), games.end(), text) == games.end()) {
        return FieldFailure("game", fmt::format("must be one of \"{}\"", fmt::join(games, "\", \"")));
    }
    return std::nullopt;
}

kf::DateTime NowToTheSecond(const Clock& clock) {
    // Drops the fraction: 12:30:45.9 becomes 12:30:45.
    return std::chrono::floor<std::chrono::seconds>(clock.Now());
}

Outcome<kf::DateTime> ReadDiscovery(std::string_view text, const Clock& clock) {
    if (text == "now") {
        return NowToTheSecond(clock);
    }
    if (auto time = kf::ParseDateTextAnyForm(text)) {
        return *time;
    }
    return FieldFailure("discovery",
                        "must be \"dd/MM/yyyy HH:mm:ss\", \"dd/MM/yyyy HH:mm\", \"dd/MM/yyyy\" or \"now\"");
}

// The empty optional means "never".
Outcome<std::optional<kf::DateTime>> ReadExpiry(std::string_view text, const Clock& clock) {
    if (text == "never") {
        return std::optional<kf::DateTime>{};
    }
    if (text == "now") {
        return std::optional<kf::DateTime>{NowToTheSecond(clock)};
    }
    if (auto time = kf::ParseDateTextAnyForm(text)) {
        return std::optional<kf::DateTime>{*time};
    }
    return FieldFailure(
        "expiry",
        "must be \"dd/MM/yyyy HH:mm:ss\", \"dd/MM/yyyy HH:mm\", \"dd/MM/yyyy\", \"now\" or \"never\"");
}

}  // namespace

const std::vector<std::string_view>& KnownGames() {
    // Built on the first call and kept until the program ends. The views point at string literals,
    // so callers may hold them as long as they like.
    static const std::vector<std::string_view> games{"Borderlands 1", "Borderlands 2", "Borderlands 3",
                                                     "Borderlands: The Pre-Sequel"};
    return games;
}

std::size_t CharacterCount(std::string_view utf8) {
    // A UTF-8 continuation byte has the form 10xxxxxx; other bytes start a character. For "é" (C3
    // A9), C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, which gives 1.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Outcome<CodeChange> ValidateCodeChange(const kf::ShiftCodeBody& body, const Clock& clock) {
    CodeChange change;
    if (body.code) {
        if (auto bad = CheckCode(*body.code)) {
            return *bad;
        }
        change.code = *body.code;
    }
    if (body.reward) {
        if (auto bad = CheckLength("reward", *body.reward, kMaxReward)) {
            return *bad;
        }
        change.reward = *body.reward;
    }
    if (body.platform) {
        if (auto bad = CheckLength("platform", *body.platform, kMaxPlatform)) {
            return *bad;
        }
        change.platform = *body.platform;
    }
    if (body.game) {
        if (auto bad = CheckGame(*body.game)) {
            return *bad;
        }
        change.game = *body.game;
    }
    if (body.discovery) {
        auto discovery = ReadDiscovery(*body.discovery, clock);
        if (!discovery.ok()) {
            return discovery.failure();
        }
        change.discovery = discovery.value();
    }
    if (body.expiry) {
        auto expiry = ReadExpiry(*body.expiry, clock);
        if (!expiry.ok()) {
            return expiry.failure();
        }
        change.expiry = expiry.value();
    }
    if (change.Empty()) {
        return Problem::NoChanges;
    }
    return change;
}

Outcome<CodeFields> ValidateNewCode(const kf::ShiftCodeBody& body, const Clock& clock) {
    // The order here decides which missing member is named: without platform and expiry, the
    // failure names platform.
    const std::pair<const char*, const std::optional<std::string>*> required[] = {
        {"code", &body.code}, {"reward", &body.reward},       {"platform", &body.platform},
        {"game", &body.game}, {"discovery", &body.discovery}, {"expiry", &body.expiry},
    };
    for (const auto& [name, member] : required) {
        if (!member->has_value()) {
            return FieldFailure(name, "is required");
        }
    }
    auto change = ValidateCodeChange(body, clock);
    if (!change.ok()) {
        return change.failure();
    }
    // The dereferences below rely on the loop above: each member was present, and
    // ValidateCodeChange fills in the members it accepts.
    const CodeChange& c = change.value();
    return CodeFields{*c.code, *c.reward, *c.platform, *c.game, *c.discovery, *c.expiry};
}

}  // namespace server
