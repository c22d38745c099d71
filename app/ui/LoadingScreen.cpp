/*
 * Drives the label by accumulated frame time: Update takes at most one step per frame, and
 * OnDisable rewinds the counter, timer and text.
 */
#include "LoadingScreen.h"

#include <cassert>

#include "engine/core/Scene.h"
#include "engine/ui/Label.h"

namespace kf {

void LoadingScreen::Awake() {
    assert(textTMP != nullptr);
    textTMP->SetText(startText);
}

void LoadingScreen::Update() {
    T += static_cast<float>(GetScene().GetClock().DeltaTime());
    if (T < interval) {
        return;
    }
    T = 0;
    // With maxDots 2 the counts 0, 1 and 2 each add a dot; the fourth step clears them.
    if (currentDots <= maxDots) {
        dotsText += ".";
        ++currentDots;
        textTMP->SetText(startText + dotsText);
        return;
    }
    currentDots = 0;
    dotsText.clear();
    textTMP->SetText(startText);
}

void LoadingScreen::OnDisable() {
    currentDots = 0;
    T = 0;
    dotsText.clear();
    textTMP->SetText(startText);
}

}  // namespace kf
