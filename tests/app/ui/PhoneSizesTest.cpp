// Every screen and dialog held to a phone's sizes, on the real screen rendered headless at three
// window sizes: each control at least 48 dp (144 canvas units) both ways, each text at least 12 sp
// (36 units), every text inside its own box, nothing cut off by the screen or a panel unless it
// scrolls, no two controls or texts on top of each other, no control beneath the advert banner, and
// every dialog's panel 60 units clear of the screen's edges. Set
// KEYFINCH_SCREEN_TOUR_DIR to a folder to also get a picture of every stop for looking at.
#include <fmt/format.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ScreenTour.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/GameObject.h"
#include "engine/gfx/Images.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiTree.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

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
    ForEveryStop([&](const Stop& stop) {
        SavePicture(stop.name);
        const std::vector<std::string> findings = Findings(app->GetScene(), screen);
        EXPECT_TRUE(findings.empty()) << fmt::format("{}", fmt::join(findings, "\n"));
    });
}

// --- Contrast ---------------------------------------------------------------------------------

constexpr double kMinContrast = 4.5;  // WCAG AA for text

double Channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const engine::Color& c) {
    return 0.2126 * Channel(c.r) + 0.7152 * Channel(c.g) + 0.0722 * Channel(c.b);
}

double Contrast(const engine::Color& a, const engine::Color& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

engine::Color Over(const engine::Color& top, const engine::Color& below) {
    const double alpha = top.a / 255.0;
    const auto mix = [alpha](std::uint8_t t, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(alpha * t + (1 - alpha) * b));
    };
    return engine::Color::Rgb(mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b));
}

// The colour most of `rect` shows in the drawn surface: the median of each channel.
std::optional<engine::Color> BackgroundIn(SDL_Surface& surface, const engine::PixelRect& rect) {
    const int x0 = std::max(0, static_cast<int>(std::ceil(rect.x)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(rect.y)));
    const int x1 = std::min(surface.w, static_cast<int>(std::floor(rect.Right())));
    const int y1 = std::min(surface.h, static_cast<int>(std::floor(rect.Bottom())));
    std::vector<std::uint8_t> reds, greens, blues;
    for (int y = y0; y < y1; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface.pixels) +
                                                   static_cast<std::ptrdiff_t>(y) * surface.pitch);
        for (int x = x0; x < x1; ++x) {
            std::uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(row[x], surface.format, &r, &g, &b);
            reds.push_back(r);
            greens.push_back(g);
            blues.push_back(b);
        }
    }
    if (reds.empty()) {
        return std::nullopt;
    }
    const auto median = [](std::vector<std::uint8_t>& values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                         values.end());
        return values[values.size() / 2];
    };
    return engine::Color::Rgb(median(reds), median(greens), median(blues));
}

// The caption of a control that cannot be used now (SAVE before a change): WCAG asks no contrast
// of an inactive control, and its dimness is what tells the user so.
bool InDisabledControl(const engine::GameObject& object) {
    for (const engine::GameObject* up = &object; up != nullptr; up = up->GetParent()) {
        if (const auto* control = up->GetComponent<engine::Selectable>(); control != nullptr) {
            return !control->Interactable();
        }
    }
    return false;
}

// Every run of every text on screen that nothing covers, against what is drawn behind it with
// all texts taken away. A text under a dialog's backdrop or panel is not looked at: what covers it
// is looked at instead.
std::vector<std::string> ContrastFindings(engine::Scene& scene, engine::FrameLoop& loop,
                                          SDL_Surface& surface) {
    struct Run {
        std::string what;
        engine::Color color;
        engine::PixelRect rect;
        int order;  // when it is drawn
    };
    struct Cover {
        engine::PixelRect rect;
        int order;
    };
    std::vector<Run> runs;
    std::vector<Cover> covers;
    std::vector<std::pair<engine::Label*, engine::Color>> hidden;
    int order = 0;
    engine::WalkVisible(scene, [&](const engine::UiNode& node) {
        ++order;
        if (auto* image = node.object.GetComponent<engine::Image>();
            image != nullptr && image->Enabled() && image->DrawColor().a > 0 && !node.VisibleRect().Empty()) {
            covers.push_back({node.VisibleRect(), order});
        }
        auto* label = node.object.GetComponent<engine::Label>();
        if (label == nullptr || !label->Enabled() || label->VisibleText().empty() ||
            node.VisibleRect().Empty() || label->IsDecorative() || InDisabledControl(node.object)) {
            return engine::WalkStep::Descend;
        }
        const engine::TextLayout& layout = label->CurrentLayout(node.placement);
        for (const engine::GlyphRun& run : layout.runs) {
            const engine::PixelRect rect =
                run.rect.Translated({node.placement.rect.x, node.placement.rect.y}).Intersection(node.clip);
            if (!rect.Empty() && !run.text.empty()) {
                runs.push_back({Named(node.object, run.text.substr(0, 24)),
                                run.color.value_or(label->DrawColor()), rect, order});
            }
        }
        hidden.emplace_back(label, label->GetColor());
        return engine::WalkStep::Descend;
    });
    const auto covered = [&](const Run& run) {
        return std::any_of(covers.begin(), covers.end(), [&](const Cover& cover) {
            const engine::PixelRect both = cover.rect.Intersection(run.rect);
            return cover.order > run.order && both.w > 1 && both.h > 1;
        });
    };
    for (auto& [label, color] : hidden) {
        engine::Color clear = color;
        clear.a = 0;
        label->SetColor(clear);
    }
    loop.Draw();
    std::vector<std::string> findings;
    for (const Run& run : runs) {
        const std::optional<engine::Color> behind = BackgroundIn(surface, run.rect);
        if (!behind || covered(run)) {
            continue;
        }
        const double ratio = Contrast(Over(run.color, *behind), *behind);
        if (ratio + 1e-6 < kMinContrast) {
            findings.push_back(fmt::format(
                "{}: contrast {:.2f}:1 (text #{:02X}{:02X}{:02X} on #{:02X}{:02X}{:02X})", run.what, ratio,
                run.color.r, run.color.g, run.color.b, behind->r, behind->g, behind->b));
        }
    }
    for (auto& [label, color] : hidden) {
        label->SetColor(color);
    }
    loop.Draw();
    return findings;
}

class ScreenContrastTest : public ScreenTourFixture {};

TEST_F(ScreenContrastTest, EveryTextStandsOutFromWhatIsBehindIt) {
    ForEveryStop([&](const Stop&) {
        const std::vector<std::string> findings =
            ContrastFindings(app->GetScene(), *loop, *backend->Surface());
        EXPECT_TRUE(findings.empty()) << fmt::format("{}", fmt::join(findings, "\n"));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, PhoneSizesTest,
                         ::testing::Values(WindowCase{405, 720}, WindowCase{540, 960},
                                           WindowCase{1080, 1920}),
                         [](const ::testing::TestParamInfo<WindowCase>& size) {
                             return fmt::format("{}x{}", size.param.width, size.param.height);
                         });

}  // namespace
}  // namespace kftest
