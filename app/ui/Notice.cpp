#include "Notice.h"

#include <algorithm>
#include <cassert>

#include "app/ui/ScreenParts.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

// Over the advert banner's band: the one place where no control of the screen or a dialog lies.
constexpr float kHeight = parts::kBannerHeight;
constexpr float kFont = 38;
constexpr float kPadding = 36;
const Rgba kBackground{0.07F, 0.07F, 0.09F, 0.96F};

}  // namespace

void Notice::Awake() {
    assert(panel != nullptr && background != nullptr && label != nullptr && "built by BuildNotice");
}

void Notice::Show(std::string text, Mode mode) {
    if (mode == Mode::AddLine && showing_ && !label->Text().empty()) {
        text = label->Text() + "\n" + text;
    }
    label->SetText(std::move(text));
    showing_ = true;
    shownAt_ = GetScene().GetClock().UnscaledTime();
    // In front of whatever opened since the notice was built (dialogs, adverts).
    GetGameObject().SetAsLastSibling();
    panel->SetActive(true);
    SetOpacity(1);
    GetScene().RequestFrame();
}

std::string Notice::Text() const {
    return showing_ ? label->Text() : std::string();
}

void Notice::Update() {
    if (!showing_) {
        return;
    }
    // A dialog that opened since stays behind it: the notice never takes a tap.
    engine::GameObject& self = GetGameObject();
    if (self.GetParent() != nullptr && self.SiblingIndex() + 1 != self.GetParent()->ChildCount()) {
        self.SetAsLastSibling();
    }
    engine::Scene& scene = GetScene();
    const double shown = scene.GetClock().UnscaledTime() - shownAt_;
    if (shown >= kHoldSeconds + kFadeSeconds) {
        showing_ = false;
        panel->SetActive(false);
        scene.RequestFrame();
        return;
    }
    if (shown < kHoldSeconds) {
        SetOpacity(1);
        // Nothing changes until the fade starts; a resting window may sleep till then.
        scene.RequestFrameAt(scene.GetClock().UnscaledTime() + (kHoldSeconds - shown));
        return;
    }
    SetOpacity(static_cast<float>(1.0 - (shown - kHoldSeconds) / kFadeSeconds));
    scene.RequestFrame();
}

void Notice::SetOpacity(float opacity) {
    const auto alpha = static_cast<std::uint8_t>(std::clamp(opacity, 0.0F, 1.0F) * 255.0F + 0.5F);
    const engine::Color tint = engine::Color::Rgb(255, 255, 255, alpha);
    background->SetTint(tint);
    label->SetTint(tint);
}

Notice& BuildNotice(engine::GameObject& canvas, const ScreenLookSettings& look) {
    engine::GameObject& root = canvas.CreateChild("Notice");
    parts::Stretch(root);
    auto& notice = root.AddComponent<Notice>();

    engine::GameObject& panel = root.CreateChild("NoticePanel");
    parts::Place(panel, {0.5F, 0}, {0.5F, 0}, {0, kHeight});
    panel.GetTransform().SetAnchors({0, 0}, {1, 0});
    notice.background = &parts::AddImage(panel, kBackground, 0, parts::Taps::PassThrough);
    engine::GameObject& text = panel.CreateChild("NoticeText");
    parts::Stretch(text, kPadding, 8, kPadding, 8);
    notice.label = &parts::AddLabel(text, "", kFont, look.text, engine::HorizontalAlignment::Center);
    notice.label->SetRichText(engine::RichTextTags::Literal);
    notice.label->SetAutoSize(engine::TextAutoSize::ShrinkToFit, parts::kMinTextSize);
    notice.panel = &panel;
    panel.SetActive(false);
    return notice;
}

}  // namespace kf
