/*
 * Keeps the filled stars and the submit button in step: both Rate and ClearStars set the two
 * together, so submitting is possible only while stars are lit.
 */
#include "StarPanel.h"

#include <cassert>
#include <string>

#include "app/model/Log.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"

namespace kf {

void StarPanel::Awake() {
    for (engine::GameObject* star : filledStars) {
        assert(star != nullptr && "the builder sets every star");
        (void)star;
    }
    assert(submitButton != nullptr && cancelButton != nullptr && log != nullptr);
}

void StarPanel::ShowStars(int count) {
    // Every star is set on each call, so a lower rating also puts out the higher ones: a count of
    // 3 lights indexes 0 to 2.
    for (int index = 0; index < kMaxStars; ++index) {
        filledStars[static_cast<std::size_t>(index)]->SetActive(index < count);
    }
}

void StarPanel::Rate(int stars) {
    rating = stars;
    if (stars >= 1 && stars <= kMaxStars) {
        ShowStars(stars);
        submitButton->SetInteractable(true);
        return;
    }
    ShowStars(0);
    submitButton->SetInteractable(false);
    log->Print("Invalid star rating: " + std::to_string(stars));
}

void StarPanel::ClearStars() {
    ShowStars(0);
    submitButton->SetInteractable(false);
}

}  // namespace kf
