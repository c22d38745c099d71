#pragma once
// The database back ends the service's tests run on, as a test parameter named in test names
// ("Sqlite", "Postgres").
#include <gtest/gtest.h>

#include <string>

namespace kftest {

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

}  // namespace kftest
