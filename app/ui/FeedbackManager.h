#pragma once
// The rating request: a panel that pops in by scale, takes one to five stars, opens the store page
// on five, thanks the user and, for a lower rating, offers to tell the developer by mail how the
// app could be better. Opened only through ShowRatingDialog (the menu's "RATE THE APP"); never on
// its own. Built by the rating panel's builder, which sets every reference. Main thread only.
#include "app/model/SceneSettings.h"
#include "engine/core/Component.h"

namespace engine {
class GameObject;
}

namespace platform {
class UrlOpener;
}

namespace kf {

class FeedbackHost;
class Log;
class StarPanel;
struct SavedData;

class FeedbackManager final : public engine::Component {
public:
    static constexpr const char* kShowTweenId = "showRatingTween";
    static constexpr const char* kHideTweenId = "hideRatingTween";
    static constexpr const char* kThanksTweenId = "ThanksTweenIn";

    // Whether regaining focus should open the panel by itself: never, the user asks for it.
    bool EligibleForRatingRequest() const;
    // Both are ignored while the panel pops in or out.
    void ShowRatingDialog();
    void HideRatingDialog();
    // The submit button: records the rating, opens the store page on five stars, thanks the user
    // and closes the panel; a lower rating is followed by the offer of a mail.
    void SubmitRating();

    FeedbackManagerSettings settings;

    // References, set by the builder.
    FeedbackHost* appManager = nullptr;
    StarPanel* starPanel = nullptr;
    engine::GameObject* ratingToggle = nullptr;
    engine::GameObject* ratingPanel = nullptr;
    engine::GameObject* thankYouText = nullptr;
    engine::GameObject* stars = nullptr;
    SavedData* savedData = nullptr;
    Log* log = nullptr;
    platform::UrlOpener* urlOpener = nullptr;

protected:
    void Awake() override;
    void Start() override;

private:
    bool Animating() const;
    void ThankAndClose(int rating);
    void OfferMail();
};

}  // namespace kf
