#pragma once
// The app's modal message box: a component of the alert dialog template. Each message gets a fresh
// instance; the caller shows it once with one button (OK style) or two (yes/no), it pops in with a
// scale tween, and Hide pops it out and destroys the whole instance. Tween ids are the title plus
// "ShowAlertTween"/"HideAlertTween", so a second dialog with the same title raised while the first
// animates is suppressed. The panel never grows past the canvas less a margin; a body text longer
// than the room left for it scrolls. Main thread only.
#include <functional>
#include <string>

#include "app/model/Alert.h"
#include "engine/core/Component.h"

namespace engine {
class Button;
class GameObject;
class Label;
class RectTransform;
class ScrollView;
}  // namespace engine

namespace kf {

enum class ShowOutcome {
    Shown,
    // A dialog with the same title is animating: this instance was destroyed without showing.
    Suppressed,
};

class DisplayAlert final : public engine::Component, public Alert {
public:
    using Action = std::function<void()>;

    // One-button form.
    ShowOutcome Show(const std::string& titleText, const std::string& bodyText,
                     const std::string& okButtonText, Action okButtonCall, int height);
    // Two-button form.
    ShowOutcome Show(const std::string& titleText, const std::string& bodyText,
                     const std::string& yesButtonText, Action yesButtonCall, const std::string& noButtonText,
                     Action noButtonCall, int height);
    // Either form from a caller's description; each action receives this dialog.
    ShowOutcome Show(AlertContent content);

    // Starts the hide tween; the instance is destroyed when it ends. Ignored while one of this
    // dialog's tweens (or another's with the same title) runs.
    void Hide() override;

    // Bound in the template to every button: the click sound.
    void ButtonClicked();
    std::function<void()> clickSound;  // set by the template; may be empty

    std::string ShowTweenId() const { return id + "ShowAlertTween"; }
    std::string HideTweenId() const { return id + "HideAlertTween"; }

    // Template references.
    engine::GameObject* dialogToggle = nullptr;
    engine::GameObject* dialogPanel = nullptr;
    engine::GameObject* yesButton = nullptr;
    engine::GameObject* noButton = nullptr;
    engine::GameObject* okButton = nullptr;
    engine::Label* okButtonTMP = nullptr;
    engine::Label* yesButtonTMP = nullptr;
    engine::Label* noButtonTMP = nullptr;
    engine::Label* titleTMP = nullptr;
    engine::Label* bodyTMP = nullptr;
    engine::Button* okButtonButton = nullptr;
    engine::Button* yesButtonButton = nullptr;
    engine::Button* noButtonButton = nullptr;
    float tweenDuration = 0.2f;
    engine::RectTransform* dialogPanelRect = nullptr;
    std::string id;
    engine::GameObject* canvas = nullptr;  // the dialog stretches over it, in front
    // The viewport around `bodyTMP`, whose object is its scrolled content; switched on only while
    // the text is longer than the viewport.
    engine::ScrollView* bodyScrollView = nullptr;
    // Canvas units kept free above and below the panel.
    float screenMargin = 60;

protected:
    void Start() override;
    // Fits the panel and the body again when the canvas changes size (a resized window).
    void Update() override;

private:
    // Steps shared by both forms before the buttons are set up.
    void Prepare(int height);
    // Steps shared by both forms after the buttons: suppression test, then the show tween.
    ShowOutcome Present(const std::string& titleText);
    void AttachToCanvas();
    bool Animating() const;
    // The panel at the asked height or the canvas less the margins, whichever is smaller, and the
    // body's content as tall as its text, scrolled back to the top.
    void FitToCanvas();
    float CanvasHeight() const;

    bool hiding_ = false;
    int askedHeight_ = 0;
    float fittedCanvasHeight_ = 0;
};

}  // namespace kf
