/*
 * Checks how settings JSON becomes typed scene settings. Names that are absent keep their
 * defaults, unknown names are logged and skipped, and a value of the wrong type fails the whole
 * read with an error naming the setting. LoadSceneSettings starts from a file and
 * ParseSceneSettings from text; both return a result that has to be tested before it is
 * dereferenced. Tests that inspect the log lines switch recording on.
 */
#include "app/model/SceneSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "app/model/Log.h"

namespace kf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(SceneSettingsTest, ShippedFileLoadsWithoutUnknownNames) {
    Log log{LogRecording::On};
    const auto settings = LoadSceneSettings(std::filesystem::path(KEYFINCH_ASSET_DIR) / "settings.json", log);
    ASSERT_TRUE(settings) << settings.error();
    // The empty log is the real check on names: a misspelt key in the shipped file would still
    // load, but would leave a line here.
    EXPECT_THAT(log.Lines(), IsEmpty());
    EXPECT_EQ(settings->appManager.redemptionUrl, "https://shift.gearboxsoftware.com/rewards");
    EXPECT_EQ(settings->keyfinchAPI.codesEndpoint, "/codes");
    EXPECT_EQ(settings->keyfinchAPI.maxRetrys, 3);
    EXPECT_FLOAT_EQ(settings->keyfinchAPI.retryDelay, 1.0f);
    EXPECT_EQ(settings->adsManager.videoAd, "video");
    EXPECT_EQ(settings->adsManager.androidID.size(), 7u);
    EXPECT_GE(settings->shiftCodePanelSetter.gradient.size(), 2u);
    EXPECT_FALSE(settings->appManager.contactEmail.empty());
}

TEST(SceneSettingsTest, MissingNamesKeepTheirDefaults) {
    Log log{LogRecording::On};
    // An empty component is valid and leaves its defaults alone. Absent names are not logged
    // either, as the empty log at the end shows.
    const auto settings = ParseSceneSettings(
        R"({"appManager":{"codeSpacing":12,"themeDark":[0.1,0.2,0.3,0.4]},"slideMenu":{}})", log);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->appManager.codeSpacing, 12);
    EXPECT_EQ(settings->appManager.themeDark, (Rgba{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(settings->appManager.redemptionUrl, "https://shift.gearboxsoftware.com/rewards");
    EXPECT_EQ(settings->keyfinchAPI.maxRetrys, 3);
    EXPECT_FLOAT_EQ(settings->matrixCodeSpawner.codeHeight, 50.0f);
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST(SceneSettingsTest, UnknownNamesAreLoggedAndIgnored) {
    Log log{LogRecording::On};
    const auto settings = ParseSceneSettings(
        R"({"appManager":{"codeSpacing":8,"codeSpaceing":9},"newComponent":{"x":1},"slideMenu":{"tweenTime":0.5}})",
        log);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->appManager.codeSpacing, 8);
    EXPECT_FLOAT_EQ(settings->slideMenu.tweenTime, 0.5f);
    // The match is exact and in order. An unknown name inside a known component is logged with its
    // path, while an unknown component gets one line and its members none. Reading goes on
    // afterwards, so tweenTime is still taken.
    EXPECT_THAT(log.Lines(), ElementsAre("Ignoring unknown setting appManager.codeSpaceing",
                                         "Ignoring unknown setting newComponent"));
}

TEST(SceneSettingsTest, WrongTypesAreErrorsNamingTheSetting) {
    struct Case {
        const char* text;
        const char* named;
    };
    // Each `named` text must appear in the error. 4294967296 is 2^32, which would wrap to 0 if it
    // were simply cut to 32 bits. A number does not pass for a bool, a colour of three parts is
    // refused, and so is a gradient key without its colour.
    const std::array<Case, 11> cases{{
        {"not json", "JSON"},
        {"[1]", "object"},
        {R"({"appManager":[]})", "appManager"},
        {R"({"appManager":{"codeSpacing":"24"}})", "appManager.codeSpacing"},
        {R"({"appManager":{"codeSpacing":1.5}})", "appManager.codeSpacing"},
        {R"({"appManager":{"debugLogs":1}})", "appManager.debugLogs"},
        {R"({"appManager":{"themePrimary":[1,1,1]}})", "appManager.themePrimary"},
        {R"({"keyfinchAPI":{"retryDelay":"1"}})", "keyfinchAPI.retryDelay"},
        {R"({"keyfinchAPI":{"maxRetrys":4294967296}})", "keyfinchAPI.maxRetrys"},
        {R"({"shiftCodePanelSetter":{"gradient":[{"position":0}]}})", "shiftCodePanelSetter.gradient"},
        {R"({"adsManager":{"androidID":1234567}})", "adsManager.androidID"},
    }};
    for (const auto& c : cases) {
        Log log;
        const auto settings = ParseSceneSettings(c.text, log);
        ASSERT_FALSE(settings) << c.text;
        EXPECT_THAT(settings.error(), HasSubstr(c.named)) << c.text;
    }
}

TEST(SceneSettingsTest, DeepNestingAndLongValuesGiveShortErrors) {
    // The name `later` is unknown and would otherwise just be skipped, so this shows that depth is
    // refused even in ignored parts. The other text has a list where a string belongs, and its
    // 100,000 characters must not end up in the message.
    const std::string deepUnknown =
        R"({"appManager":{"later":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
    const std::string longValue =
        R"({"appManager":{"contactEmail":[")" + std::string(100'000, 'x') + R"("]}})";
    for (const std::string* text : {&deepUnknown, &longValue}) {
        Log log{LogRecording::On};
        const auto settings = ParseSceneSettings(*text, log);
        ASSERT_FALSE(settings);
        EXPECT_LT(settings.error().size(), 200u) << settings.error();
    }
    // The deepest real setting, a gradient of colour keys, stays well within the limit.
    Log log;
    // This makes five levels: the record, the component, the gradient list, one key and its
    // colour.
    EXPECT_TRUE(ParseSceneSettings(
        R"({"shiftCodePanelSetter":{"gradient":[{"position":0,"color":[1,1,1,1]}]}})", log));
}

TEST(SceneSettingsTest, UnreadableFileIsAnErrorNamingIt) {
    Log log;
    const auto settings = LoadSceneSettings("/nonexistent/keyfinch/settings.json", log);
    ASSERT_FALSE(settings);
    // The path has to be in the message, because the caller gets no other hint of which file
    // failed.
    EXPECT_THAT(settings.error(), HasSubstr("/nonexistent/keyfinch/settings.json"));
}

}  // namespace
}  // namespace kf
