// Every screen and dialog held to a phone's sizes, on the real screen rendered headless at three
// window sizes: each control at least 48 dp (144 canvas units) both ways, each text at least 12 sp
// (36 units), every text inside its own box, nothing cut off by the screen or a panel unless it
// scrolls, no two controls or texts on top of each other, no control beneath the advert banner, and
// every dialog's panel 60 units clear of the screen's edges. Set
// KEYFINCH_SCREEN_TOUR_DIR to a folder to also get a picture of every stop for looking at.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ScreenTour.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/GameObject.h"
#include "engine/gfx/Images.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiTree.h"

namespace kf::test {
namespace {

constexpr float kMinControlUnits = 144;  // 48 dp, 3 units to the dp
constexpr float kMinTextUnits = 36;      // 12 sp
constexpr float kDialogMargin = 60;      // a dialog's panel keeps this far from the screen's edges
constexpr float kSlack = 1.5F;           // pixels of rounding allowed at every edge

struct Seen {
    const engine::GameObject* object;
    const engine::GameObject* group;  // the dialog or menu panel it belongs to, or null
    engine::PixelRect rect;           // the control's rectangle, or the text's ink
    std::string what;
};

bool Within(const engine::PixelRect& inner, const engine::PixelRect& outer) {
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
           inner.Right() <= outer.Right() + kSlack && inner.Bottom() <= outer.Bottom() + kSlack;
}

// Two rectangles that share more than a sliver. One drawn exactly over the other is a single thing
// in two layers (a star's outline under its fill), not two things in each other's way.
bool Overlap(const engine::PixelRect& a, const engine::PixelRect& b) {
    const engine::PixelRect both = a.Intersection(b);
    const bool stacked = std::abs(a.x - b.x) <= kSlack && std::abs(a.y - b.y) <= kSlack &&
                         std::abs(a.w - b.w) <= kSlack && std::abs(a.h - b.h) <= kSlack;
    return both.w > kSlack && both.h > kSlack && !stacked;
}

bool IsAncestor(const engine::GameObject* maybe, const engine::GameObject* of) {
    for (const engine::GameObject* up = of; up != nullptr; up = up->GetParent()) {
        if (up == maybe) {
            return true;
        }
    }
    return false;
}

bool Scrolls(const engine::GameObject& object) {
    for (const engine::GameObject* up = object.GetParent(); up != nullptr; up = up->GetParent()) {
        if (up->GetComponent<engine::ScrollView>() != nullptr) {
            return true;
        }
    }
    return false;
}

// The opaque layer that holds `object`: a dialog's or the menu's panel, the advert, the guide.
const engine::GameObject* PanelOf(const engine::GameObject& object) {
    for (const engine::GameObject* up = &object; up != nullptr; up = up->GetParent()) {
        if (up->Name() == "Panel" || up->Name() == "SlidePanel" || up->Name() == "Advert" ||
            up->Name() == "UserGuideScrollView") {
            return up;
        }
    }
    return nullptr;
}

std::string Named(const engine::GameObject& object, const std::string& text = "") {
    std::string path = object.Name();
    for (const engine::GameObject* up = object.GetParent(); up != nullptr && up->GetParent() != nullptr;
         up = up->GetParent()) {
        path = up->Name() + "/" + path;
    }
    return text.empty() ? path : fmt::format("{} \"{}\"", path, text);
}

std::string Units(float pixels, float pixelsPerUnit) {
    return fmt::format("{:.0f}", pixels / pixelsPerUnit);
}

// What breaks the rules on the screen as it stands.
std::vector<std::string> Findings(engine::Scene& scene, engine::PixelRect screen) {
    std::vector<std::string> findings;
    std::vector<Seen> controls;
    std::vector<Seen> texts;
    std::vector<Seen> beforeBanner;  // drawn before the advert banner, so beneath it
    std::optional<engine::PixelRect> banner;
    engine::WalkVisible(scene, [&](const engine::UiNode& node) {
        const engine::GameObject& object = node.object;
        if (object.Name() == "Banner" && !banner) {
            banner = node.VisibleRect();
        }
        const engine::ScreenPlacement& at = node.placement;
        const float ppu = at.pixelsPerUnit * at.scale;
        const bool scrolls = Scrolls(object);
        const engine::GameObject* panel = PanelOf(object);
        const engine::PixelRect panelRect =
            panel != nullptr ? engine::PlacementOf(*panel).rect : engine::PixelRect{};
        const engine::PixelRect visible = node.VisibleRect();

        if (object.Name() == "Panel") {
            const float margin = kDialogMargin * at.pixelsPerUnit;
            const engine::PixelRect room{margin, margin, screen.w - 2 * margin, screen.h - 2 * margin};
            if (!Within(at.rect, room)) {
                findings.push_back(Named(object) + ": panel closer than 60 units to the screen's edge");
            }
        }
        auto* control = object.GetComponent<engine::Selectable>();
        const bool coversScreen = at.rect.w >= screen.w - kSlack && at.rect.h >= screen.h * 0.75F;
        if (control != nullptr && control->IsActiveAndEnabled() && !visible.Empty() && !coversScreen) {
            const std::string name = Named(object);
            if (at.rect.h + kSlack < kMinControlUnits * ppu || at.rect.w + kSlack < kMinControlUnits * ppu) {
                findings.push_back(fmt::format("{}: control {} x {} units", name, Units(at.rect.w, ppu),
                                               Units(at.rect.h, ppu)));
            }
            if (!scrolls && !Within(at.rect, node.clip)) {
                findings.push_back(name + ": control cut off");
            }
            if (panel != nullptr && panel != &object && !Within(scrolls ? visible : at.rect, panelRect)) {
                findings.push_back(name + ": control outside its panel");
            }
            controls.push_back({&object, panel, visible, name});
            if (!banner) {
                beforeBanner.push_back(controls.back());
            }
        }

        auto* label = object.GetComponent<engine::Label>();
        if (label != nullptr && label->IsActiveAndEnabled() && !label->VisibleText().empty() &&
            !visible.Empty()) {
            const engine::TextLayout& layout = label->CurrentLayout(at);
            const std::string name = Named(object, label->VisibleText().substr(0, 24));
            if (layout.fontSize + 0.01F < std::round(kMinTextUnits * at.pixelsPerUnit)) {
                findings.push_back(
                    fmt::format("{}: text {:.1f} units", name, layout.fontSize / at.pixelsPerUnit));
            }
            const engine::PixelRect box{0, 0, at.unscaledWidth, at.unscaledHeight};
            if (!Within(layout.bounds, box)) {
                findings.push_back(fmt::format("{}: text {}x{} px does not fit its {}x{} px box", name,
                                               layout.bounds.w, layout.bounds.h, box.w, box.h));
            }
            const engine::PixelRect ink = layout.bounds.Translated({at.rect.x, at.rect.y});
            if (!scrolls && !Within(ink, node.clip)) {
                findings.push_back(name + ": text cut off");
            }
            if (label->GetColor().a >= 0.5F) {  // fainter texts are decoration behind the others
                texts.push_back({&object, panel, ink.Intersection(node.clip), name});
            }
        }
        return engine::WalkStep::Descend;
    });
    const auto overlaps = [&](const std::vector<Seen>& seen, const char* kind) {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            for (std::size_t j = i + 1; j < seen.size(); ++j) {
                const Seen& a = seen[i];
                const Seen& b = seen[j];
                if (a.group == b.group && !IsAncestor(a.object, b.object) &&
                    !IsAncestor(b.object, a.object) && Overlap(a.rect, b.rect)) {
                    findings.push_back(fmt::format("{} overlap: {} and {}", kind, a.what, b.what));
                }
            }
        }
    };
    overlaps(controls, "controls");
    for (const Seen& control : beforeBanner) {
        if (banner && Overlap(control.rect, *banner)) {
            findings.push_back(control.what + ": control under the advert banner");
        }
    }
    overlaps(texts, "texts");
    return findings;
}

struct WindowCase {
    int width;
    int height;
};

class PhoneSizesTest : public ScreenTourFixture, public ::testing::WithParamInterface<WindowCase> {
protected:
    PhoneSizesTest() { surfaceSettings.size = {GetParam().width, GetParam().height}; }

    void SavePicture(const std::string& name) {
        const char* folder = std::getenv("KEYFINCH_SCREEN_TOUR_DIR");
        if (folder == nullptr || *folder == '\0') {
            return;
        }
        loop->Draw();
        const std::string file =
            fmt::format("{}/{}-{}x{}.png", folder, name, GetParam().width, GetParam().height);
        const common::Status saved = engine::SavePng(backend->Surface(), file);
        EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    }
};

TEST_P(PhoneSizesTest, EveryScreenHasPhoneSizedControlsAndTextsThatFit) {
    const engine::PixelRect screen{0, 0, static_cast<float>(GetParam().width),
                                   static_cast<float>(GetParam().height)};
    for (const Stop& stop : Stops()) {
        SCOPED_TRACE(stop.name);
        StartOver();
        Reach(stop);
        if (HasFatalFailure()) {
            return;
        }
        SavePicture(stop.name);
        const std::vector<std::string> findings = Findings(app->GetScene(), screen);
        EXPECT_TRUE(findings.empty()) << fmt::format("{}", fmt::join(findings, "\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PhoneSizesTest,
                         ::testing::Values(WindowCase{405, 720}, WindowCase{540, 960},
                                           WindowCase{1080, 1920}),
                         [](const ::testing::TestParamInfo<WindowCase>& size) {
                             return fmt::format("{}x{}", size.param.width, size.param.height);
                         });

}  // namespace
}  // namespace kf::test
