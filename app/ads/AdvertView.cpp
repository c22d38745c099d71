/*
 * Mirrors the test-mode advertising service onto two groups of screen objects, a banner and a
 * full-screen advert. Build creates both hidden and fills in the view's pointers. After that
 * Follow does the work each frame: it asks the service what is showing, then switches the objects
 * and copies the texts. The view keeps no advert state of its own, so closing goes to the service
 * first and the screen follows from its answer.
 */
#include "AdvertView.h"

#include <cassert>

#include "app/model/SceneSettings.h"
#include "app/ui/ScreenParts.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "platform/ads/TestModeAds.h"

namespace kf {
namespace {

using engine::GameObject;

struct Metrics {
    static constexpr float kBannerHeight = parts::kBannerHeight;
    static constexpr float kBannerFont = 40;
    static constexpr float kAdvertFont = 64;
    static constexpr float kCloseWidth = 300;
    static constexpr float kCloseHeight = parts::kMinTapSize;
    static constexpr float kCloseFont = 44;
    static constexpr float kMargin = 48;
};

// Puts a blank line between entries: "A" and "B" give "A", an empty line, "B". Empty entries at
// the front add no gap, because the separator depends on the text gathered so far.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += "\n\n";
        }
        text += line;
    }
    return text;
}

}  // namespace

AdvertView& AdvertView::Build(GameObject& canvas, GameObject& host, const SceneSettings& settings,
                              platform::TestModeAds& ads) {
    const ScreenLookSettings& look = settings.screen;
    auto& view = host.AddComponent<AdvertView>();
    view.ads = &ads;

    GameObject& banner = canvas.CreateChild("Banner");
    parts::Place(banner, {0.5F, 0}, {0.5F, 0}, {1080, Metrics::kBannerHeight});
    parts::AddImage(banner, look.surface);
    GameObject& bannerText = banner.CreateChild("BannerText");
    parts::Stretch(bannerText);
    view.bannerText = &parts::AddLabel(bannerText, "", Metrics::kBannerFont, look.mutedText,
                                       engine::HorizontalAlignment::Center);
    banner.SetActive(false);
    view.banner = &banner;

    GameObject& advert = canvas.CreateChild("Advert");
    parts::Stretch(advert);
    parts::AddImage(advert, settings.appManager.themeDark);  // takes every tap behind it
    GameObject& text = advert.CreateChild("AdvertText");
    parts::Stretch(text, Metrics::kMargin, 400, Metrics::kMargin, 400);
    view.advertText =
        &parts::AddLabel(text, "", Metrics::kAdvertFont, look.text, engine::HorizontalAlignment::Center);
    parts::ButtonParts close = parts::AddButton(advert, "CloseButton", "", Metrics::kCloseFont,
                                                look.cornerRadius, look.accent, look.accentText);
    // Hangs from the top right corner: 48 in from the right edge and 48 + 60 = 108 down from the
    // top.
    parts::Place(*close.object, {1, 1}, {1, 1}, {Metrics::kCloseWidth, Metrics::kCloseHeight},
                 {-Metrics::kMargin, -Metrics::kMargin - 60});
    // The capture refers to the component itself, not to a local of Build, so it stays valid after
    // Build returns for as long as the component lives.
    close.button->onClick.AddListener([&view] { view.Close(); });
    view.closeCaption = close.caption;
    advert.SetActive(false);
    view.advert = &advert;
    return view;
}

void AdvertView::Awake() {
    assert(ads != nullptr && advert != nullptr && advertText != nullptr && closeCaption != nullptr &&
           banner != nullptr && bannerText != nullptr && "AdvertView::Build sets every reference");
}

void AdvertView::Update() {
    Follow();
}

// Follows at once, so the advert's objects change within the tap instead of at the next frame's
// Update.
void AdvertView::Close() {
    ads->TapClose();
    Follow();
}

// Asks the service rather than the advert object, so the answer is right even before Follow has
// run.
bool AdvertView::Showing() const {
    return ads->Advert().has_value();
}

void AdvertView::Follow() {
    const std::optional<platform::ScreenBanner> shownBanner = ads->Banner();
    banner->SetActive(shownBanner.has_value());
    if (shownBanner) {
        bannerText->SetText(shownBanner->text);
    }
    const std::optional<platform::ScreenAdvert> shownAdvert = ads->Advert();
    if (!shownAdvert) {
        advert->SetActive(false);
        return;
    }
    // Only on the change from hidden to shown; the order of the siblings is left alone while the
    // advert stays up.
    if (!advert->ActiveSelf()) {
        advert->SetAsLastSibling();  // in front of any dialog opened since the last one
        advert->SetActive(true);
    }
    advertText->SetText(JoinLines(shownAdvert->texts));
    closeCaption->SetText(shownAdvert->closeCaption);
    // The countdown changes once a second.
    if (shownAdvert->secondsLeft > 0) {
        // Looking again every quarter of a second keeps the shown number close to the real one
        // even when nothing else asks for frames. At zero the requests stop.
        GetScene().RequestFrameAt(GetScene().GetClock().UnscaledTime() + 0.25);
    }
}

}  // namespace kf
