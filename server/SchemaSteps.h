#pragma once
// The steps by which both SQL stores bring a database's schema up to date, named once here. Each
// store writes every step in its own dialect, in this order; a step's place (1, 2, ...) is the
// schema version it leads to. A store's list must name exactly these steps (each store checks
// that at compile time; a test checks that each step does the same in both). A new step is a row
// here and a step in each store. Plain data and functions; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/Result.h"

namespace server {

inline constexpr std::array<std::string_view, 6> kSchemaSteps{{
    "accounts, sessions and codes",
    "the refresh token a rotation replaced",
    "outgoing work: webhooks, deliveries, announcements",
    "a count of code changes",
    "the instance holding a claim",
    "account removals and how far each server caught up with them",
}};

struct MigrationStep {
    std::string_view name;  // as in kSchemaSteps
    const char* sql;        // in the store's dialect; may hold several statements
};

// Whether `steps` are the steps of kSchemaSteps, by name and in order.
template <std::size_t N>
constexpr bool NamesTheSchemaSteps(const std::array<MigrationStep, N>& steps) {
    if (N != kSchemaSteps.size()) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (steps[i].name != kSchemaSteps[i]) {
            return false;
        }
    }
    return true;
}

// The steps a database at schema `version` still needs; a failure when a newer program (with
// more steps) wrote it.
common::Result<std::span<const MigrationStep>> StepsAfter(std::span<const MigrationStep> steps,
                                                          std::int64_t version);

}  // namespace server
