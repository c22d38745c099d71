/*
 * Checks the log that passes texts on to an spdlog logger and can also keep them in memory as
 * lines. The fixture sends the logger into a string stream, so a test can compare what was kept
 * with what was written. The two are controlled apart: the recording mode decides whether lines
 * are kept, while the enabled flag silences Print alone.
 */
#include "app/model/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "support/ScopedEnvironment.h"

namespace kf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LogTest : public ::testing::Test {
protected:
    // The bare message pattern drops spdlog's time and level prefix, so the output can be compared
    // exactly.
    LogTest() { logger->set_pattern("%v"); }

    // Must be declared before the logger: the sink holds a reference to this stream, and members
    // are destroyed in reverse order.
    std::ostringstream written;
    std::shared_ptr<spdlog::logger> logger = std::make_shared<spdlog::logger>(
        "log-test", std::make_shared<spdlog::sinks::ostream_sink_st>(written));
};

TEST_F(LogTest, WritesEachTextAsItStandsWhileEnabled) {
    Log log{LogRecording::On, logger};
    EXPECT_TRUE(log.enabled);
    log.Print("Sucessfully deleted session");
    // Braces are format placeholders to spdlog, so this text comes through unchanged only if it is
    // passed as data and not as a format string.
    log.Print("Error saving:\n{} is not a format {0}");
    EXPECT_THAT(log.Lines(),
                ElementsAre("Sucessfully deleted session", "Error saving:\n{} is not a format {0}"));
    EXPECT_EQ(written.str(), "Sucessfully deleted session\nError saving:\n{} is not a format {0}\n");
}

TEST_F(LogTest, WritesNothingWhileDisabled) {
    Log log{LogRecording::On, logger};
    log.enabled = false;
    log.Print("Running PostShiftCode() coroutine...");
    EXPECT_THAT(log.Lines(), IsEmpty());
    EXPECT_EQ(written.str(), "");

    log.enabled = true;
    log.Print("All saved data cleared");
    EXPECT_THAT(log.Lines(), ElementsAre("All saved data cleared"));
    log.ClearLines();
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST_F(LogTest, KeepsLinesOnlyWhenAskedTo) {
    Log log{LogRecording::Off, logger};
    log.Print("New session created");
    EXPECT_THAT(log.Lines(), IsEmpty());
    EXPECT_EQ(written.str(), "New session created\n");
}

TEST_F(LogTest, WarningsAndErrorsAreWrittenWhateverTheSwitch) {
    // Adds the level name, so the output also proves which level each call used.
    logger->set_pattern("%l %v");
    Log log{LogRecording::On, logger};
    log.enabled = false;
    log.Print("Running PostSession() coroutine...");
    log.Warn("GetShiftCodes failed: HTTP 401");
    log.Error("Error saving:\n{} disk full");
    EXPECT_THAT(log.Lines(), ElementsAre("GetShiftCodes failed: HTTP 401", "Error saving:\n{} disk full"));
    EXPECT_EQ(written.str(), "warning GetShiftCodes failed: HTTP 401\nerror Error saving:\n{} disk full\n");
}

TEST_F(LogTest, DebugIsRequestedByTheEnvironmentWithTheUsualWords) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"true", true}, {"YES", true}, {"on", true},  {"0", false},
        {"", false}, {"off", false}, {"2", false},  {"no", false},
    };
    for (const auto& [value, requested] : cases) {
        // A fresh guard for each word, so one pass leaves no setting behind for the next.
        kftest::ScopedEnvironment env;
        env.Set("KEYFINCH_DEBUG", value);
        EXPECT_EQ(Log::DebugRequested(), requested) << value;
    }
    kftest::ScopedEnvironment env;
    env.Unset("KEYFINCH_DEBUG");
    EXPECT_FALSE(Log::DebugRequested());
}

}  // namespace
}  // namespace kf
