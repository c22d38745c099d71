#pragma once
// The app controller: the one component of the screen that holds the settings, the references to
// the screen's parts, the code list and the persisted state, and drives the app's life: set-up,
// start-up with the consent path, the per-frame step, focus changes, the back key, the app's links
// and the save file. It is also where every alert dialog is created. Built by the scene builder,
// which sets every reference below; the other components reach it only through the small
// interfaces it implements (MenuHost, CodeDialogHost, CodeServiceHost, AlertPresenter). Destroyed
// with the scene on reload. Main thread only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ads/AdsHost.h"
#include "app/dialogs/CodeChangeRequests.h"
#include "app/dialogs/CodeDialogHost.h"
#include "app/model/Alert.h"
#include "app/model/ListFreshness.h"
#include "app/model/SaveFile.h"
#include "app/model/SavedData.h"
#include "app/model/SceneSettings.h"
#include "app/model/ShiftCode.h"
#include "app/screen/AppEnvironment.h"
#include "app/screen/CodeList.h"
#include "app/service/CodeServiceHost.h"
#include "app/service/KeyfinchAPI.h"
#include "app/ui/AudioQue.h"
#include "app/ui/DisplayAlert.h"
#include "app/ui/FeedbackHost.h"
#include "app/ui/MenuHost.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Task.h"
#include "engine/core/Template.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/push/PushClient.h"

namespace engine {
class Application;
class AudioSource;
class GameObject;
class Label;
class Canvas;
}  // namespace engine

namespace platform {
class AndroidBridge;
class DesktopNotifier;
class UrlOpener;
}  // namespace platform

namespace kf {

class AdsManager;
class AdvertView;
class CodeDialogBox;
class FeedbackManager;
class ListStatusBand;
class Log;
class SlideMenu;
class ToggleButtonText;
class ToggleSwitch;

class AppManager final : public engine::Component,
                         public AlertPresenter,
                         public CodeServiceHost,
                         public MenuHost,
                         public CodeDialogHost,
                         public CodeListHost,
                         public CodeChangeRequests,
                         public FeedbackHost,
                         public AdsHost {
public:
    // Operations bound to controls, the back key and the other components.
    void BackButtonPressed();
    void Refresh() override;
    void OpenRedeemSite() override;
    void OpenPaidPlayStore() override;
    void OpenFreePlayStore() override;
    void ShowUserGuide() override;
    void SendEmail() override;
    void ShowRatingDialog() override;
    void HideUserGuide();
    void ShowLoadingPanel() override;
    void HideLoadingPanel() override;
    void SlideMenuShown() override;
    void SlideMenuHidden() override;
    void Quit() override;
    bool InAdminMode() const override { return adminMode; }
    const ShiftCodeList& ListedCodes() const override { return shiftCodes; }
    void SetAdminMode(bool on) override { adminMode = on; }
    void UsedMarksChanged() override;

    // The save file.
    void SaveData() override;
    void LoadData();
    engine::Task ClearAllData();

    // Code list (sorted and shown by the list view).
    ShiftCodeList& ShiftCodes() override { return shiftCodes; }
    void DisplayShiftCodes() override;
    void CodeListFetched(const std::string& replyText, const std::string& etag) override;
    void CodeListFetchFailed() override;
    std::string ShownListEtag() const override;
    void CodeListUnchanged() override;
    bool HasListToShow() const override;
    // The connection dialog's "SHOW SAVED LIST": the list comes out from under the loading panel
    // and the freshness band offers RETRY.
    void ShowSavedList() override;
    // The freshness band's RETRY: a fresh retry budget and a fetch.
    void RetryFromBand();
    // The list was let go pulled down past its top by `distance`: far enough, and it is fetched
    // again (with a fresh retry budget, as the connection dialog's RETRY gives).
    void ListReleasedPastTop(float distance);
    const ListFreshness& Freshness() const { return freshness_; }

    // What the list's rows ask of the screen.
    SavedData& Saved() override { return *savedData; }
    AdminMode ListAdminMode() const override { return adminMode ? AdminMode::On : AdminMode::Off; }
    DateTime Now() const override;
    // The click of a control; silent without a sound.
    void PlayClickSound() override;
    void ShowCodeDialog(std::shared_ptr<const ShiftCode> code) override;
    // The administrator rows' dialogs: the code editor for a new code, the push sender.
    void ShowNewCodeDialog() override;
    void ShowAdminNotificationDialog() override;
    InterstitialRequests* Ads() override;

    // The code editor's changes, run by the code service client.
    void PostShiftCode(std::string jsonBody, Done done) override;
    void PatchShiftCode(std::string jsonBody, std::string ID, Done done) override;
    void DeleteShiftCode(std::string ID, Done done) override;

    // Creates a dialog from alertPrefab in front of everything on the canvas and shows it.
    Alert* ShowAlert(AlertContent content) override;
    AlertPresenter& Alerts() override { return *this; }

    // Code list: the order and new-code alert, and the filter switches' handler.
    void SortShiftCodes();
    void FilterSwitched(SavedData::Filter filter, bool shown);
    // Height of the last row placed plus codeSpacing; 0 before the first rebuild.
    float HeightOfCodePanel() const;

    // Push alerts (AppManagerAlerts.cpp): the subscription tasks the per-frame step starts, which
    // wait for the push client in steps of kPushPollSeconds, and the client's events.
    static constexpr double kPushPollSeconds = 0.5;
    engine::Task SubscribeToCodesWhenReady();
    engine::Task SubscribeToMarketingWhenReady();
    engine::Task UnsubscribeFromCodesWhenReady();
    engine::Task UnsubscribeFromMarketingWhenReady();
    void OnTokenReceived(const std::string& receivedToken);
    void OnMessageReceived(const platform::PushMessage& message);
    // The user clicked the desktop notification of a message: the window comes to the front with
    // the message on screen, as a message opened from its notification, and the list is fetched.
    void NotificationClicked(const platform::Notification& notification);
    // Alert credits and the alerts switch.
    void OfferNotificationCredit() override;
    void GiveNotificationCredit() override;
    void ToggleNotifications() override;

    // The mail link: the support address with the app's version in the subject.
    static std::string SupportMailAddress(std::string_view contactEmail, std::string_view version);

    // True when an alert dialog exists on the screen (one that is not already going away).
    bool AnyAlertOpen() const;

    // Settings (copied from the scene settings by the builder).
    AppManagerSettings settings;

    // Administrator mode: starts from settings.adminMode (set by the builder), switched by the
    // slide menu, which also forces it off in an installation without the administrator
    // configuration. Held in memory only.
    bool adminMode = false;

    // Scene references, set by the builder; Awake checks that none is missing.
    KeyfinchAPI* api = nullptr;
    engine::Template alertPrefab;
    engine::GameObject* canvas = nullptr;
    engine::GameObject* loadingPanel = nullptr;
    engine::GameObject* shiftCodesScrollContent = nullptr;
    engine::GameObject* userGuideScrollView = nullptr;
    engine::Label* toggleAlertsButtonText = nullptr;
    engine::Label* alertsStatusText = nullptr;
    engine::Label* listStatusText = nullptr;   // the line saying how fresh the list is
    ListStatusBand* listStatusBand = nullptr;  // that line's band, with its RETRY button
    CodeDialogBox* codeDialogBox = nullptr;
    FeedbackManager* feedbackManager = nullptr;
    engine::AudioSource* audioSource = nullptr;
    engine::AudioClip clickClip;
    AudioQue clickQue;
    SlideMenu* slideMenu = nullptr;
    ToggleButtonText* toggleButtonText = nullptr;
    CodeListTemplates codeListTemplates;  // the four row templates
    ToggleSwitch* showUsed = nullptr;
    ToggleSwitch* showExpired = nullptr;
    AdsManager* adsManager = nullptr;
    AdvertView* advertView = nullptr;  // the full-screen advert on screen, closed by the back key

    // What the host provides, set by the builder from the scene's services.
    SavedData* savedData = nullptr;
    AppEnvironment* environment = nullptr;
    engine::Application* application = nullptr;
    Log* log = nullptr;
    platform::UrlOpener* urlOpener = nullptr;
    platform::AndroidBridge* androidBridge = nullptr;  // none off Android and the desktop
    platform::PushClient* push = nullptr;
    // Shows a push that arrives while the window is in the background.
    platform::DesktopNotifier* notifier = nullptr;

    // Runtime state.
    ShiftCodeList shiftCodes;
    std::filesystem::path savePath;
    std::filesystem::path codeListCachePath;  // beside the save file
    bool subscribing = false;
    bool unsubscribing = false;
    bool alertShowing = false;
    bool firebaseReady = false;  // the push client passed its check and the handlers are registered
    // The check failed: no push can arrive in this run, so the status says "OFF!" whatever the
    // switch (which keeps the user's choice for a run where the client works).
    bool pushUnavailable = false;
    // Why, when it is: the failed check's status.
    platform::PushDependencyStatus pushStatus = platform::PushDependencyStatus::Available;
    std::string token;          // the latest registration token
    bool windowFocused = true;  // the app is in front

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationFocus(bool hasFocus) override;

private:
    void AcceptTerms();
    void ConfirmWelcome(Alert& welcome);
    void FocusLost();
    void FocusGained();
    void RequestRatingIfEligible();
    void OpenAddress(const std::string& address);
    void ShowErrorAlert(std::string_view title, const std::string& description);
    void SetUpCodeList();
    void SetUpTheme();
    // Push and advert steps of start-up, accept, the per-frame step and focus (AppManagerAlerts.cpp).
    void StartPushCheck();
    void KeepSubscriptionsInLine();
    void AskForInterstitial(std::int32_t count, int threshold);
    std::vector<std::string> CodesTopics() const;
    std::vector<std::string> MarketingTopics() const;
    engine::Task WaitForPushClient();
    void ChangeSubscription(bool join, bool& subscribed, const std::vector<std::string>& topics);
    void InitListSwitches();
    // Shows the stored list, if there is one, until a fetch replaces it.
    void ShowCachedList();
    void ShowListFreshness();

    // Keeps the shown list's reply in the cache file, fetched at `at`.
    void StoreList(DateTime at);

    std::unique_ptr<CodeList> codeList_;
    ListFreshness freshness_;
    std::string shownReplyText_;  // the reply the list on screen was read from
    std::string shownEtag_;       // its ETag, empty when the service sent none
    bool offerRetry_ = false;     // the user went on with the list after the fetch gave up
    std::vector<engine::Ref<DisplayAlert>> shownAlerts_;
    // The alert-credit offer whose advert is playing; closed once the alert is credited.
    engine::Ref<DisplayAlert> creditOffer_;
};

}  // namespace kf
