#pragma once
// The scene's settings as data: addresses, topics, thresholds, durations, colours and captions of
// each component, read at start from assets/settings.json. One section per component, each field
// named as the component names it; anything the file leaves out keeps the default below.
// Plain records; read once on the main thread before the components are built.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/PushTopics.h"
#include "common/Result.h"

namespace kf {

class Log;

// Red, green, blue, alpha, each nominally 0 to 1; written as [r, g, b, a] in the file.
struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    bool operator==(const Rgba&) const = default;
};

// One key of a colour gradient: {"position": 0..1, "color": [r, g, b, a]}.
struct GradientKey {
    float position = 0.0f;
    Rgba color;
    bool operator==(const GradientKey&) const = default;
};

struct AppManagerSettings {
    bool debugLogs = false;
    bool debugPush = false;
    bool adminMode = false;  // the starting value; the slide menu switches it at run time
    std::string paidPlayStoreUrl;
    std::string freePlayStoreUrl;
    std::string redemptionUrl = "https://shift.gearboxsoftware.com/rewards";
    std::string userGuideUrl;
    std::string privacyPolicyUrl;
    std::string termsOfServiceUrl;
    std::string contactEmail;
    int codeSpacing = 0;
    int extraScrollHeight = 0;
    bool sortByDate = false;
    float secondsAwayBeforeRefresh = 300.0f;
    float pullToRefreshDistance = 160.0f;  // canvas units the list is pulled past its top to refetch
    Rgba themePrimary;
    Rgba themeDark;
    std::string codesTopic;
    std::string marketingTopic;
    std::string debugTopic;
    float notificationCreditPromptDelay = 0.0f;
    int maxAlertsAvailable = 0;
};

struct KeyfinchApiSettings {
    std::string codesEndpoint = "/codes";  // KEYFINCH_CODES_PATH overrides it
    int maxRetrys = 3;
    float retryDelay = 1.0f;
    // A transfer that cannot connect, or stops receiving, within these counts as a network error.
    float connectTimeoutSeconds = 10.0f;
    float stallTimeoutSeconds = 30.0f;
    // However slowly bytes keep coming, one exchange ends as a network error after this long.
    float exchangeTimeoutSeconds = 60.0f;
};

struct ShiftCodePanelSetterSettings {
    std::vector<GradientKey> gradient;  // code colour by days left
    Rgba usedCodeColor;
    bool showAdOnClick = false;
};

// Looks of the code list's rows (cards on the dark background), in canvas units and colours.
struct CodeListThemeSettings {
    float codeRowHeight = 396.0f;
    float placeholderRowHeight = 300.0f;
    float adminRowHeight = 168.0f;
    float cardInset = 36.0f;  // left and right margin of a card
    float cardPadding = 40.0f;
    float cardCornerRadius = 28.0f;
    Rgba cardColor{0.16f, 0.18f, 0.23f, 1.0f};
    Rgba adminCardColor{0.25f, 0.20f, 0.12f, 1.0f};
    Rgba dividerColor{0.24f, 0.27f, 0.33f, 1.0f};
    Rgba primaryTextColor{0.93f, 0.94f, 0.96f, 1.0f};
    Rgba secondaryTextColor{0.63f, 0.67f, 0.74f, 1.0f};
    Rgba accentColor{0.96f, 0.66f, 0.19f, 1.0f};
    float codeFontSize = 48.0f;
    float rewardFontSize = 38.0f;
    float detailFontSize = 36.0f;
    float captionFontSize = 36.0f;
    float countdownFontSize = 36.0f;
    float placeholderFontSize = 36.0f;
    float adminFontSize = 40.0f;
};

struct CodeDialogBoxSettings {
    float tweenDuration = 0.25f;
    Rgba fieldValidColor;
    Rgba fieldInvalidColor;
    // The push dialog's dropdown entries: "no topic", then the captions of the topics it offers
    // (common::kPushTopics: bl1, bl2, bl3, bltps, debug).
    std::vector<std::string> topicCaptions = common::PushDialogCaptions("Choose a topic");
};

struct SendNotificationsSettings {
    std::string serverEndpoint;
    std::string title;
    std::string body;
    int maxRetrys = 3;
    float retryDelay = 1.0f;
};

struct AdsManagerSettings {
    std::string androidID;
    std::string iosID;
    std::string videoAd = "video";
    std::string rewardedVideoAd = "rewardedVideo";
    std::string bannerAd = "Banner";
    bool isAndroid = true;
    bool isTestAd = true;
    bool showBannerAd = true;
    int clicksToTriggerAd = 0;
    int markClicksToTriggerAd = 0;
    int timesFocusedBeforeAd = 0;
    int timesLaunchedBeforeAd = 0;
    float secondsToTriggerLaunchAd = 0.0f;
};

struct DisplayAlertSettings {
    float tweenDuration = 0.2f;
};

struct SlideMenuSettings {
    float tweenTime = 0.3f;
};

struct ToggleButtonTextSettings {
    std::string showText;
    std::string hideText;
    std::string userGuideText;
};

struct FeedbackManagerSettings {
    std::string androidAppFeedbackUrl;
    std::string iosAppFeedbackUrl;
    float tweenDuration = 0.25f;
    int maxRatingRequests = 0;
    int notificationsBeforeRatingRequest = 0;
};

struct LoadingScreenSettings {
    std::string startText;
    float interval = 0.5f;
    int maxDots = 2;
};

struct MatrixCodeSettings {
    std::string characters = "0123456789";
    float minInterval = 0.0f;
    float maxInterval = 0.0f;
    int codeLength = 0;
    std::string separatorChar = "-";
    bool codeChunks = false;
    int chunkLength = 1;
};

struct MatrixCodeSpawnerSettings {
    float codeHeight = 50.0f;
    float time = 1.0f;
};

struct OpenHyperlinksSettings {
    bool debugHashCode = false;
};

// The screen's palette beyond the two theme colours: surfaces, text and accents of the dark theme.
struct ScreenLookSettings {
    Rgba surface{0.16f, 0.18f, 0.23f, 1.0f};     // cards and dialog panels
    Rgba accent{0.96f, 0.66f, 0.19f, 1.0f};      // buttons and highlights
    Rgba accentText{0.08f, 0.09f, 0.11f, 1.0f};  // captions on accent buttons
    Rgba text{0.93f, 0.94f, 0.96f, 1.0f};
    Rgba mutedText{0.63f, 0.67f, 0.74f, 1.0f};
    Rgba link{0.45f, 0.71f, 1.0f, 1.0f};     // what <color=blue> shows: plain blue is unreadable on dark
    Rgba backdrop{0.0f, 0.0f, 0.0f, 0.62f};  // dims the screen behind a dialog
    float cornerRadius = 36.0f;              // canvas units
};

// Reminders before a code expires (the app's desktop notifications).
struct ExpiryRemindersSettings {
    bool enabled = true;
    std::vector<float> hoursBefore{24.0F, 1.0F};
};

struct SceneSettings {
    ScreenLookSettings screen;
    AppManagerSettings appManager;
    KeyfinchApiSettings keyfinchAPI;
    ShiftCodePanelSetterSettings shiftCodePanelSetter;
    CodeListThemeSettings codeListTheme;
    CodeDialogBoxSettings codeDialogBox;
    SendNotificationsSettings sendNotifications;
    AdsManagerSettings adsManager;
    DisplayAlertSettings displayAlert;
    SlideMenuSettings slideMenu;
    ToggleButtonTextSettings toggleButtonText;
    FeedbackManagerSettings feedbackManager;
    LoadingScreenSettings loadingScreen;
    MatrixCodeSettings matrixCode;
    MatrixCodeSpawnerSettings matrixCodeSpawner;
    OpenHyperlinksSettings openHyperlinks;
    ExpiryRemindersSettings expiryReminders;
};

// Reads the settings text: a JSON object of sections. A member of the wrong type, or text that is
// not JSON, is an error naming the member; unknown sections and members are ignored with one log
// line each ("Ignoring unknown setting appManager.foo").
common::Result<SceneSettings> ParseSceneSettings(std::string_view text, Log& log);

// The same for a file; an unreadable file is an error naming it.
common::Result<SceneSettings> LoadSceneSettings(const std::filesystem::path& path, Log& log);

}  // namespace kf
