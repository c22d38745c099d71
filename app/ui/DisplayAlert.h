#pragma once
// The app's modal message box: a component of the alert dialog template. Each message gets a fresh
// instance; the caller shows it once with one button (OK style) or two (yes/no), it pops in with a
// scale tween, and Hide pops it out and destroys the whole instance. Tween ids are the title plus
// "ShowAlertTween"/"HideAlertTween", so a second dialog with the same title raised while the first
// animates is suppressed. Main thread only.
#include <functional>
#include <string>

#include "app/model/Alert.h"
#include "engine/core/Component.h"

namespace engine {
class Button;
class GameObject;
class Label;
class RectTransform;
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

protected:
    void Start() override;

private:
    // Steps shared by both forms before the buttons are set up.
    void Prepare(int height);
    // Steps shared by both forms after the buttons: suppression test, then the show tween.
    ShowOutcome Present(const std::string& titleText);
    void AttachToCanvas();
    bool Animating() const;

    bool hiding_ = false;
};

}  // namespace kf
