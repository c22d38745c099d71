/*
 * Reads the scene's settings from JSON text into typed sections, starting from the defaults in
 * SceneSettings. Sections lists the sections and the Fields overloads list what each holds;
 * ObjectReader is the visitor passed through both, opening a nested reader for a section and
 * calling an Assign overload for a plain value. The readers share one error slot, so the first
 * failure stops further reading and the partly filled result is dropped. Members that no field
 * claims are only logged. LoadSceneSettings reads the file and adds its path to an error from
 * ParseSceneSettings.
 */
#include "SceneSettings.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "app/model/JsonFields.h"
#include "app/model/Log.h"
#include "common/BoundedJson.h"

namespace kf {
namespace {

using Json = nlohmann::json;

// Sections hold fields, the deepest of which is a list of colour keys: four levels. Settings
// nested much deeper are no settings of this app.
constexpr int kMaxSettingsDepth = 16;

// Each section's fields, listed once: `visit(name, field)` for every field in declared order.
template <typename Visit>
void Fields(AppManagerSettings& s, Visit&& visit) {
    // These strings are the exact member names looked up in the JSON, case included. Changing one
    // turns the old member in existing settings into an unknown one: it is logged and the field
    // keeps its default.
    visit("debugLogs", s.debugLogs);
    visit("debugPush", s.debugPush);
    visit("adminMode", s.adminMode);
    visit("paidPlayStoreUrl", s.paidPlayStoreUrl);
    visit("freePlayStoreUrl", s.freePlayStoreUrl);
    visit("redemptionUrl", s.redemptionUrl);
    visit("userGuideUrl", s.userGuideUrl);
    visit("privacyPolicyUrl", s.privacyPolicyUrl);
    visit("termsOfServiceUrl", s.termsOfServiceUrl);
    visit("contactEmail", s.contactEmail);
    visit("codeSpacing", s.codeSpacing);
    visit("extraScrollHeight", s.extraScrollHeight);
    visit("sortByDate", s.sortByDate);
    visit("secondsAwayBeforeRefresh", s.secondsAwayBeforeRefresh);
    visit("pullToRefreshDistance", s.pullToRefreshDistance);
    visit("themePrimary", s.themePrimary);
    visit("themeDark", s.themeDark);
    visit("codesTopic", s.codesTopic);
    visit("marketingTopic", s.marketingTopic);
    visit("debugTopic", s.debugTopic);
    visit("notificationCreditPromptDelay", s.notificationCreditPromptDelay);
    visit("maxAlertsAvailable", s.maxAlertsAvailable);
}

template <typename Visit>
void Fields(KeyfinchApiSettings& s, Visit&& visit) {
    visit("codesEndpoint", s.codesEndpoint);
    // Settings must use this spelling; a member "maxRetries" would be reported as unknown and
    // leave the default in place.
    visit("maxRetrys", s.maxRetrys);
    visit("retryDelay", s.retryDelay);
    visit("connectTimeoutSeconds", s.connectTimeoutSeconds);
    visit("stallTimeoutSeconds", s.stallTimeoutSeconds);
    visit("exchangeTimeoutSeconds", s.exchangeTimeoutSeconds);
}

template <typename Visit>
void Fields(ShiftCodePanelSetterSettings& s, Visit&& visit) {
    visit("gradient", s.gradient);
    visit("usedCodeColor", s.usedCodeColor);
    visit("showAdOnClick", s.showAdOnClick);
}

template <typename Visit>
void Fields(CodeListThemeSettings& s, Visit&& visit) {
    visit("codeRowHeight", s.codeRowHeight);
    visit("placeholderRowHeight", s.placeholderRowHeight);
    visit("adminRowHeight", s.adminRowHeight);
    visit("cardInset", s.cardInset);
    visit("cardPadding", s.cardPadding);
    visit("cardCornerRadius", s.cardCornerRadius);
    visit("cardColor", s.cardColor);
    visit("adminCardColor", s.adminCardColor);
    visit("dividerColor", s.dividerColor);
    visit("primaryTextColor", s.primaryTextColor);
    visit("secondaryTextColor", s.secondaryTextColor);
    visit("accentColor", s.accentColor);
    visit("codeFontSize", s.codeFontSize);
    visit("rewardFontSize", s.rewardFontSize);
    visit("detailFontSize", s.detailFontSize);
    visit("captionFontSize", s.captionFontSize);
    visit("countdownFontSize", s.countdownFontSize);
    visit("placeholderFontSize", s.placeholderFontSize);
    visit("adminFontSize", s.adminFontSize);
}

template <typename Visit>
void Fields(CodeDialogBoxSettings& s, Visit&& visit) {
    // The same name also appears in displayAlert and feedbackManager. They don't collide, because
    // each section has its own reader and list of known names, and messages carry the section, as
    // in codeDialogBox.tweenDuration.
    visit("tweenDuration", s.tweenDuration);
    visit("fieldValidColor", s.fieldValidColor);
    visit("fieldInvalidColor", s.fieldInvalidColor);
    visit("topicCaptions", s.topicCaptions);
}

template <typename Visit>
void Fields(SendNotificationsSettings& s, Visit&& visit) {
    visit("serverEndpoint", s.serverEndpoint);
    visit("title", s.title);
    visit("body", s.body);
    visit("maxRetrys", s.maxRetrys);
    visit("retryDelay", s.retryDelay);
}

template <typename Visit>
void Fields(AdsManagerSettings& s, Visit&& visit) {
    visit("androidID", s.androidID);
    visit("iosID", s.iosID);
    visit("videoAd", s.videoAd);
    visit("rewardedVideoAd", s.rewardedVideoAd);
    visit("bannerAd", s.bannerAd);
    visit("isAndroid", s.isAndroid);
    visit("isTestAd", s.isTestAd);
    visit("showBannerAd", s.showBannerAd);
    visit("clicksToTriggerAd", s.clicksToTriggerAd);
    visit("markClicksToTriggerAd", s.markClicksToTriggerAd);
    visit("timesFocusedBeforeAd", s.timesFocusedBeforeAd);
    visit("timesLaunchedBeforeAd", s.timesLaunchedBeforeAd);
    visit("secondsToTriggerLaunchAd", s.secondsToTriggerLaunchAd);
}

template <typename Visit>
void Fields(DisplayAlertSettings& s, Visit&& visit) {
    visit("tweenDuration", s.tweenDuration);
}

template <typename Visit>
void Fields(SlideMenuSettings& s, Visit&& visit) {
    // A section with a single field is still an object: {"slideMenu": 0.5} fails with "setting
    // slideMenu must be an object", because the value has to sit under "tweenTime".
    visit("tweenTime", s.tweenTime);
}

template <typename Visit>
void Fields(ToggleButtonTextSettings& s, Visit&& visit) {
    visit("showText", s.showText);
    visit("hideText", s.hideText);
    visit("userGuideText", s.userGuideText);
}

template <typename Visit>
void Fields(FeedbackManagerSettings& s, Visit&& visit) {
    visit("androidAppFeedbackUrl", s.androidAppFeedbackUrl);
    visit("iosAppFeedbackUrl", s.iosAppFeedbackUrl);
    visit("tweenDuration", s.tweenDuration);
    visit("maxRatingRequests", s.maxRatingRequests);
    visit("notificationsBeforeRatingRequest", s.notificationsBeforeRatingRequest);
}

template <typename Visit>
void Fields(LoadingScreenSettings& s, Visit&& visit) {
    visit("startText", s.startText);
    visit("interval", s.interval);
    visit("maxDots", s.maxDots);
}

template <typename Visit>
void Fields(MatrixCodeSettings& s, Visit&& visit) {
    visit("characters", s.characters);
    visit("minInterval", s.minInterval);
    visit("maxInterval", s.maxInterval);
    visit("codeLength", s.codeLength);
    visit("separatorChar", s.separatorChar);
    visit("codeChunks", s.codeChunks);
    visit("chunkLength", s.chunkLength);
}

template <typename Visit>
void Fields(MatrixCodeSpawnerSettings& s, Visit&& visit) {
    visit("codeHeight", s.codeHeight);
    visit("time", s.time);
}

template <typename Visit>
void Fields(OpenHyperlinksSettings& s, Visit&& visit) {
    visit("debugHashCode", s.debugHashCode);
}

template <typename Visit>
void Fields(ScreenLookSettings& s, Visit&& visit) {
    visit("surface", s.surface);
    visit("accent", s.accent);
    visit("accentText", s.accentText);
    visit("text", s.text);
    visit("mutedText", s.mutedText);
    visit("link", s.link);
    visit("backdrop", s.backdrop);
    visit("cornerRadius", s.cornerRadius);
}

template <typename Visit>
void Fields(ExpiryRemindersSettings& s, Visit&& visit) {
    visit("enabled", s.enabled);
    visit("hoursBefore", s.hoursBefore);
}

template <typename Visit>
void Sections(SceneSettings& s, Visit&& visit) {
    // Sections are read in this order, not the text's. If screen and appManager both hold a wrong
    // value, the error names the one in screen, even when appManager comes first in the file.
    visit("screen", s.screen);
    visit("appManager", s.appManager);
    visit("keyfinchAPI", s.keyfinchAPI);
    visit("shiftCodePanelSetter", s.shiftCodePanelSetter);
    visit("codeListTheme", s.codeListTheme);
    visit("codeDialogBox", s.codeDialogBox);
    visit("sendNotifications", s.sendNotifications);
    visit("adsManager", s.adsManager);
    visit("displayAlert", s.displayAlert);
    visit("slideMenu", s.slideMenu);
    visit("toggleButtonText", s.toggleButtonText);
    visit("feedbackManager", s.feedbackManager);
    visit("loadingScreen", s.loadingScreen);
    visit("matrixCode", s.matrixCode);
    visit("matrixCodeSpawner", s.matrixCodeSpawner);
    visit("openHyperlinks", s.openHyperlinks);
    visit("expiryReminders", s.expiryReminders);
}

// Conversions from one JSON value; false when the value has another type. The plain types are
// the ones every document of the app shares.
using json_fields::Assign;

bool Assign(const Json& json, Rgba& target) {
    // Exactly four components are needed: [1, 0, 0] is refused, with no alpha assumed.
    if (!json.is_array() || json.size() != 4) {
        return false;
    }
    // Filled apart from the target, so a bad fourth component doesn't leave three new ones behind.
    Rgba colour;
    if (!Assign(json[0], colour.r) || !Assign(json[1], colour.g) || !Assign(json[2], colour.b) ||
        !Assign(json[3], colour.a)) {
        return false;
    }
    target = colour;
    return true;
}

bool Assign(const Json& json, std::vector<GradientKey>& target) {
    if (!json.is_array()) {
        return false;
    }
    std::vector<GradientKey> keys;
    for (const auto& item : json) {
        GradientKey key;
        // The tests run left to right and the order matters: subscripting a const object with a
        // missing key is undefined, so `contains` must pass first. A size of two with both names
        // present leaves room for no others, so a key with an extra "alpha" member makes the whole
        // list fail.
        if (!item.is_object() || item.size() != 2 || !item.contains("position") || !item.contains("color") ||
            !Assign(item["position"], key.position) || !Assign(item["color"], key.color)) {
            return false;
        }
        keys.push_back(key);
    }
    // The keys keep the order of the text and replace the earlier list instead of extending it; an
    // empty list is accepted and clears it.
    target = std::move(keys);
    return true;
}

// A list of positive numbers; nothing is taken when one is not.
bool Assign(const Json& json, std::vector<float>& target) {
    if (!json.is_array()) {
        return false;
    }
    std::vector<float> values;
    for (const auto& item : json) {
        float value = 0.0F;
        // Zero counts as not positive: [12, 0] is refused and the target keeps its earlier values.
        if (!Assign(item, value) || value <= 0.0F) {
            return false;
        }
        values.push_back(value);
    }
    target = std::move(values);
    return true;
}

// These texts complete "must be ..." in ObjectReader's message and are chosen by the field's type,
// so each has to describe what the Assign overload for that type accepts.
const char* Expected(const bool&) {
    return "true or false";
}
const char* Expected(const int&) {
    return "an integer";
}
const char* Expected(const float&) {
    return "a number";
}
const char* Expected(const std::string&) {
    return "a string";
}
const char* Expected(const Rgba&) {
    return "a colour [r, g, b, a]";
}
const char* Expected(const std::vector<std::string>&) {
    return "a list of strings";
}
const char* Expected(const std::vector<float>&) {
    return "a list of positive numbers";
}
const char* Expected(const std::vector<GradientKey>&) {
    return "a list of {\"position\": number, \"color\": [r, g, b, a]}";
}

// Reads one JSON object into a section or the whole settings record, remembering the first error
// and logging every member no field claims.
class ObjectReader {
public:
    ObjectReader(const Json& object, std::string prefix, Log& log, std::optional<std::string>& error)
        : object_(object), prefix_(std::move(prefix)), log_(log), error_(error) {}

    template <typename T>
    void operator()(const char* name, T& target) {
        // Recorded before any return, so that ReportUnknown finds the name whatever becomes of its
        // value.
        known_.emplace_back(name);
        const auto it = object_.find(name);
        // A missing member leaves the default; after an error the remaining visits do nothing, so
        // the first message is not overwritten.
        if (it == object_.end() || error_) {
            return;
        }
        // Decided at compile time: a type that has a Fields overload is a section, and anything
        // else is a plain value that needs Assign and Expected overloads. Adding a section
        // therefore takes a Fields overload and a line in Sections.
        if constexpr (requires { Fields(target, *this); }) {
            if (!it->is_object()) {
                error_ = fmt::format("setting {}{} must be an object", prefix_, name);
                return;
            }
            // For codeListTheme the prefix becomes "codeListTheme.", so a bad cardColor is
            // reported as codeListTheme.cardColor. The log and the error slot are handed on, so a
            // failure inside the section also stops the outer reader.
            ObjectReader section{*it, prefix_ + name + ".", log_, error_};
            Fields(target, section);
            // Only after Fields has run is known_ complete; called earlier, this would warn about
            // members that do have a field.
            section.ReportUnknown();
        } else if (!Assign(*it, target)) {
            error_ = fmt::format("setting {}{} must be {}, but is {}", prefix_, name, Expected(target),
                                 common::QuoteJsonValue(*it));
        }
    }

    void ReportUnknown() {
        // After an error the load fails anyway, so no more warnings are added; sections finished
        // before it have already logged theirs.
        if (error_) {
            return;
        }
        for (const auto& [key, value] : object_.items()) {
            if (std::find(known_.begin(), known_.end(), key) == known_.end()) {
                // An unknown section gives one warning under its own name; its members are not
                // listed.
                log_.Warn(fmt::format("Ignoring unknown setting {}{}", prefix_, key));
            }
        }
    }

private:
    const Json& object_;
    std::string prefix_;
    Log& log_;
    std::optional<std::string>& error_;
    std::vector<std::string> known_;
};

}  // namespace

common::Result<SceneSettings> ParseSceneSettings(std::string_view text, Log& log) {
    common::Result<Json> parsed = common::ParseBoundedJson<Json>(text, kMaxSettingsDepth);
    if (!parsed) {
        return common::Error{fmt::format("settings are not valid JSON: {}", parsed.error())};
    }
    const Json json = std::move(parsed).value();
    // Valid JSON of another kind, such as [1, 2], is refused here, since the reader looks members
    // up by name.
    if (!json.is_object()) {
        return common::Error{"settings must be a JSON object of sections"};
    }
    // Begins with the defaults, so the text {} yields them unchanged and without a warning.
    SceneSettings settings;
    std::optional<std::string> error;
    ObjectReader reader{json, "", log, error};
    // Passed as an lvalue, so the visited names collect in this same reader; a copy would leave
    // known_ empty for ReportUnknown below.
    Sections(settings, reader);
    reader.ReportUnknown();
    if (error) {
        return common::Error{*error};
    }
    return settings;
}

common::Result<SceneSettings> LoadSceneSettings(const std::filesystem::path& path, Log& log) {
    std::ifstream file{path, std::ios::binary};
    if (!file) {
        return common::Error{
            fmt::format("Could not open settings {}: {}", path.string(), std::strerror(errno))};
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        return common::Error{fmt::format("Could not read settings {}", path.string())};
    }
    auto settings = ParseSceneSettings(text.str(), log);
    if (!settings) {
        // The path is put in front of errors only; warnings about unknown settings name the
        // setting but not the file.
        return common::Error{fmt::format("{}: {}", path.string(), settings.error())};
    }
    return settings;
}

}  // namespace kf
