/*
 * Shows a dialog with one or two buttons that pops in by scaling its panel, and destroys the
 * dialog's object once the panel has shrunk away again. Each Show collapses the panel and attaches
 * the object to the canvas, then sets listeners, texts and buttons, and ends in Present, which
 * fits the panel and starts the tween. Present and Hide both ask Animating first, so a running
 * tween decides whether a dialog may appear or close. Between the two, Update fits the panel again
 * when the canvas height changes.
 */
#include "DisplayAlert.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/core/TweenManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"
#include "engine/ui/ScrollView.h"

namespace kf {
namespace {

constexpr engine::Vec3 kHidden{0, 0, 0};
constexpr engine::Vec3 kFull{1, 1, 1};

void SetLabel(engine::Label* label, const std::string& text) {
    if (label != nullptr) {
        label->SetText(text);
    }
}

void SetShown(engine::GameObject* object, bool shown) {
    if (object != nullptr) {
        object->SetActive(shown);
    }
}

}  // namespace

void DisplayAlert::Start() {
    // Both must be set before the dialog is started or shown; the panel is used without a null
    // check in Prepare, Present and Hide as well.
    assert(canvas != nullptr && dialogPanel != nullptr);
    dialogPanel->GetTransform().SetLocalScale(kHidden);
    AttachToCanvas();
}

void DisplayAlert::AttachToCanvas() {
    engine::GameObject& root = GetGameObject();
    // In front of what the canvas already holds, stretched over all of it.
    if (root.GetParent() != canvas) {
        root.SetParent(*canvas);
    }
    root.SetAsLastSibling();
    engine::RectTransform& rect = root.GetTransform();
    rect.SetLocalPosition({0, 0, 0});
    rect.SetLocalScale(kFull);
    // Corner anchors with zero offsets tie the rect to the canvas edges, so it follows a resized
    // canvas by itself; only the panel's height needs a new fit.
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetOffsetMin({0, 0});
    rect.SetOffsetMax({0, 0});
}

void DisplayAlert::Prepare(int height) {
    // At scale zero the panel shows nothing while its texts and buttons change, and this is the
    // scale from which Present's tween grows.
    dialogPanel->GetTransform().SetLocalScale(kHidden);
    AttachToCanvas();
    askedHeight_ = height;  // applied by FitToCanvas once the texts are in
}

float DisplayAlert::CanvasHeight() const {
    return canvas != nullptr ? canvas->GetTransform().Size().y : 0;
}

void DisplayAlert::FitToCanvas() {
    const float canvasHeight = CanvasHeight();
    // Remembered so that Update can tell when the canvas has changed. A height of 0, as without a
    // canvas, leaves the asked height unlimited until a real one turns up.
    fittedCanvasHeight_ = canvasHeight;
    float height = static_cast<float>(askedHeight_);
    if (canvasHeight > 0) {
        // With a screenMargin of 40 and a canvas 600 high, an asked height of 700 becomes 520 and
        // one of 400 stays. The inner max keeps a canvas smaller than its two margins from giving
        // a negative height.
        height = std::min(height, std::max(canvasHeight - 2 * screenMargin, 0.0F));
    }
    dialogPanelRect->SetSize(engine::Axis::Vertical, height);
    if (bodyScrollView == nullptr || bodyTMP == nullptr || bodyScrollView->Content() == nullptr) {
        return;
    }
    // The text is measured at the width it is drawn with, the panel's scale set aside.
    engine::RectTransform& content = *bodyScrollView->Content();
    const float viewHeight = bodyScrollView->GetGameObject().GetTransform().Size().y;
    const engine::ScreenPlacement placement = engine::PlacementOf(bodyTMP->GetGameObject());
    // The layout's bounds are in pixels and the view's height is in canvas units, hence the
    // division: a bottom at 300 with 2 pixels per unit is a text 150 high.
    const float textHeight =
        bodyTMP->Text().empty() ? 0
                                : bodyTMP->CurrentLayout(placement).bounds.Bottom() / placement.pixelsPerUnit;
    const bool scrolls = textHeight > viewHeight;
    // The content is at least as high as the view, so a short text leaves nothing to scroll and
    // the scroll view is switched off.
    content.SetSize(engine::Axis::Vertical, scrolls ? textHeight : viewHeight);
    bodyScrollView->SetEnabled(scrolls);
    // Movement left from earlier scrolling is stopped first, or it could carry the text away from
    // the position set next.
    bodyScrollView->StopMovement();
    bodyScrollView->SetNormalizedPosition(1);
}

void DisplayAlert::Update() {
    // Exact comparison of the floats is enough here, as the stored value is one that CanvasHeight
    // returned earlier.
    if (askedHeight_ > 0 && CanvasHeight() != fittedCanvasHeight_) {
        FitToCanvas();
    }
}

// Listeners are added and none is removed, so a second Show on the same instance would keep the
// earlier call beside the new one. The Button components must be set; null labels and button
// objects are skipped.
ShowOutcome DisplayAlert::Show(const std::string& titleText, const std::string& bodyText,
                               const std::string& okButtonText, Action okButtonCall, int height) {
    Prepare(height);
    okButtonButton->onClick.AddListener(std::move(okButtonCall));
    SetLabel(titleTMP, titleText);
    SetLabel(bodyTMP, bodyText);
    SetLabel(okButtonTMP, okButtonText);
    SetShown(yesButton, false);
    SetShown(noButton, false);
    SetShown(okButton, true);
    return Present(titleText);
}

ShowOutcome DisplayAlert::Show(const std::string& titleText, const std::string& bodyText,
                               const std::string& yesButtonText, Action yesButtonCall,
                               const std::string& noButtonText, Action noButtonCall, int height) {
    Prepare(height);
    yesButtonButton->onClick.AddListener(std::move(yesButtonCall));
    noButtonButton->onClick.AddListener(std::move(noButtonCall));
    SetLabel(titleTMP, titleText);
    SetLabel(bodyTMP, bodyText);
    SetLabel(yesButtonTMP, yesButtonText);
    SetLabel(noButtonTMP, noButtonText);
    SetShown(yesButton, true);
    SetShown(noButton, true);
    SetShown(okButton, false);
    return Present(titleText);
}

ShowOutcome DisplayAlert::Show(AlertContent content) {
    // Wraps an action that takes the dialog into one without arguments. A button without an action
    // still gets a listener, and the check inside keeps an empty std::function from being called,
    // which would throw.
    auto bind = [this](std::function<void(Alert&)> action) -> Action {
        return [this, action = std::move(action)] {
            if (action) {
                action(*this);
            }
        };
    };
    // The tag mode must be set before the Show calls below, because they measure the body: literal
    // tags take up room, parsed ones do not.
    if (bodyTMP != nullptr) {
        bodyTMP->SetRichText(content.plainBody ? engine::RichTextTags::Literal : engine::RichTextTags::Parse);
    }
    // With a `no` part the `ok` part moves to the yes button, so `ok` is the confirming choice in
    // both forms.
    if (content.no) {
        return Show(content.title, content.body, content.ok.text, bind(std::move(content.ok.action)),
                    content.no->text, bind(std::move(content.no->action)), content.height);
    }
    return Show(content.title, content.body, content.ok.text, bind(std::move(content.ok.action)),
                content.height);
}

// Tweens are looked up by id in the shared manager, so one started by another dialog with the same
// ids counts too.
bool DisplayAlert::Animating() const {
    const auto& tweens = Service<engine::TweenManager>();
    return tweens.IsTweening(ShowTweenId()) || tweens.IsTweening(HideTweenId());
}

ShowOutcome DisplayAlert::Present(const std::string& titleText) {
    // Set before Animating is asked, since the check is about dialogs with this title.
    id = titleText;
    FitToCanvas();
    if (Animating()) {
        // A dialog with this title is still popping in or out. Left in the scene, this one would
        // stay invisible for good while its caller believed it was up: it goes at once instead.
        GetScene().Destroy(GetGameObject());
        return ShowOutcome::Suppressed;
    }
    dialogToggle->SetActive(true);
    Service<engine::TweenManager>().ScaleTo(*dialogPanel, kFull, tweenDuration).SetId(ShowTweenId());
    return ShowOutcome::Shown;
}

// A call during the pop-in is dropped, not queued, so the caller has to ask again afterwards. Once
// closing has begun, hiding_ turns away further calls, so a second destroy is not set up.
void DisplayAlert::Hide() {
    if (hiding_ || Animating()) {
        return;
    }
    hiding_ = true;
    // The completion callback holds this reference, so the object has to exist until the tween
    // ends; destroying it any earlier would cut the animation short.
    engine::GameObject& instance = GetGameObject();
    Service<engine::TweenManager>()
        .ScaleTo(*dialogPanel, kHidden, tweenDuration)
        .SetId(HideTweenId())
        .OnComplete([&instance] { instance.GetScene().Destroy(instance); });
}

void DisplayAlert::ButtonClicked() {
    if (clickSound) {
        clickSound();
    }
}

}  // namespace kf
