/*
 * Drives the rating request from opening to the follow-up question. ShowRatingDialog and
 * HideRatingDialog scale the panel and refuse to start while either of their tweens runs.
 * SubmitRating locks the buttons, saves, and starts ThankAndClose, whose chained tweens end in
 * HideRatingDialog and, for fewer than five stars, OfferMail. Saving, mail and alerts go through
 * the FeedbackHost, so this component needs no knowledge of the screen around it.
 */
#include "FeedbackManager.h"

#include <cassert>

#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "app/ui/FeedbackHost.h"
#include "app/ui/OpenAddress.h"
#include "app/ui/StarPanel.h"
#include "engine/core/GameObject.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Button.h"

namespace kf {
namespace {

constexpr engine::Vec3 kFull{1, 1, 1};
constexpr engine::Vec3 kHidden{0, 0, 0};
constexpr double kThanksDuration = 0.3;
constexpr engine::Vec3 kThanksPunch{0.2F, 0.2F, 0.2F};
constexpr double kPunchDuration = 2.0;
constexpr int kPunchVibrato = 4;
constexpr float kPunchElasticity = 0.8F;
constexpr int kFiveStars = 5;
constexpr int kQuestionHeight = 1280;

}  // namespace

void FeedbackManager::Awake() {
    assert(appManager != nullptr && starPanel != nullptr && ratingToggle != nullptr &&
           ratingPanel != nullptr && thankYouText != nullptr && stars != nullptr && savedData != nullptr &&
           log != nullptr && urlOpener != nullptr && "the builder sets every reference of the rating panel");
}

void FeedbackManager::Start() {
    ratingToggle->SetActive(false);
    ratingPanel->GetTransform().SetLocalScale(kHidden);
    stars->SetActive(true);
    starPanel->ClearStars();
    thankYouText->SetActive(false);
    thankYouText->GetTransform().SetLocalScale(kHidden);
}

bool FeedbackManager::EligibleForRatingRequest() const {
    return false;
}

// Looks at the show and hide tweens only; the thank-you animation does not block closing.
bool FeedbackManager::Animating() const {
    const auto& tweens = Service<engine::TweenManager>();
    return tweens.IsTweening(kHideTweenId) || tweens.IsTweening(kShowTweenId);
}

void FeedbackManager::ShowRatingDialog() {
    if (Animating()) {
        return;
    }
    ratingToggle->SetActive(true);
    Service<engine::TweenManager>().ScaleTo(*ratingPanel, kFull, settings.tweenDuration).SetId(kShowTweenId);
    // SubmitRating switches cancel off, so each opening has to switch it on again.
    starPanel->cancelButton->SetInteractable(true);
}

void FeedbackManager::HideRatingDialog() {
    if (Animating()) {
        return;
    }
    Service<engine::TweenManager>()
        .ScaleTo(*ratingPanel, kHidden, settings.tweenDuration)
        .SetId(kHideTweenId)
        .OnComplete([this] {
            // The reset waits for the tween to end; done earlier, the stars would reappear while
            // the panel is still shrinking.
            ratingToggle->SetActive(false);
            thankYouText->GetTransform().SetLocalScale(kHidden);
            thankYouText->SetActive(false);
            starPanel->ClearStars();
            stars->SetActive(true);
        });
}

// Both buttons go off first, so the rating cannot be submitted again or cancelled while the thanks
// play.
void FeedbackManager::SubmitRating() {
    starPanel->submitButton->SetInteractable(false);
    starPanel->cancelButton->SetInteractable(false);
    const int rating = starPanel->rating;
    if (rating == kFiveStars) {
        log->Print("Great, 5* rating!");
        OpenAddress(*urlOpener, *log, settings.androidAppFeedbackUrl);
    }
    stars->SetActive(false);
    thankYouText->SetActive(true);
    ThankAndClose(rating);
    // Set before SaveData so that the flag is part of what is saved, without waiting for the
    // animation.
    savedData->rated = true;
    appManager->SaveData();
}

// The rating is captured by value because closing clears the stars. Closing starts after both
// durations, 0.3 and then 2.0, have run.
void FeedbackManager::ThankAndClose(int rating) {
    auto& tweens = Service<engine::TweenManager>();
    tweens.ScaleTo(*thankYouText, kFull, kThanksDuration).SetId(kThanksTweenId).OnComplete([this, rating] {
        Service<engine::TweenManager>()
            .PunchScale(*thankYouText, kThanksPunch, kPunchDuration, kPunchVibrato, kPunchElasticity)
            .OnComplete([this, rating] {
                HideRatingDialog();
                // Ratings of 4 and below get the question, which is raised as the panel starts to
                // close, not after it has gone.
                if (rating <= kFiveStars - 1) {
                    OfferMail();
                }
            });
    });
}

void FeedbackManager::OfferMail() {
    AlertContent question;
    question.title = "Thanks for your feedback.";
    question.body = "Would you like to let us know how we can improve the app?";
    // "YES" leaves the question up, so the user can come back to it after the mail.
    question.ok = {"YES", [this](Alert&) { appManager->SendEmail(); }};
    // DisplayAlert::Show uses its two-button form when `no` is set.
    question.no = AlertButton{"NO", [](Alert& dialog) { dialog.Hide(); }};
    question.height = kQuestionHeight;
    appManager->Alerts().ShowAlert(std::move(question));
}

}  // namespace kf
