/*
 * Paints one frame in a single pass: the background is laid down first, then a WalkVisible
 * callback draws the graphics node by node, and Flush ends the frame. The callback keeps the
 * counters and the last clip it set, so a clip reaches the painter only when it changes.
 */
#include "engine/ui/SceneRenderer.h"

#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiTree.h"

namespace engine {

namespace {
constexpr Color kBars = Color::Hex(0x000000);
}  // namespace

RenderStats RenderScene(Scene& scene, Painter& painter, Color background) {
    RenderStats stats;
    const Screen& screen = scene.GetScreen();
    const PixelRect whole{0, 0, static_cast<float>(screen.Width()), static_cast<float>(screen.Height())};
    PixelRect area = whole;
    if (const Canvas* canvas = scene.FindComponent<Canvas>(Include::Inactive)) {
        const Rect covered = canvas->PixelArea();
        // The intersection keeps the fill on the surface when the canvas area reaches past its
        // edges.
        area = whole.Intersection(PixelRect{covered.x, covered.y, covered.width, covered.height});
    }
    if (area == whole) {
        painter.Clear(background);
    } else {
        painter.Clear(kBars);  // a letterboxed canvas: bars around its camera's viewport
        painter.FillRect(area, background);
    }
    // Mirrors the painter's clip during the walk. A Draw that changes the clip has to restore it,
    // or the next graphic under the same clip draws with the wrong one.
    PixelRect currentClip = painter.Clip();
    WalkVisible(scene, [&](const UiNode& node) {
        ++stats.objects;
        for (std::size_t i = 0; i < node.object.ComponentCount(); ++i) {
            auto* graphic = dynamic_cast<Graphic*>(&node.object.GetComponentAt(i));
            if (graphic == nullptr || !graphic->Enabled()) {
                continue;
            }
            if (!node.placement.rect.Intersects(node.clip)) {
                // Counted per graphic: an object with two graphics outside its clip adds 2.
                ++stats.culled;
                continue;
            }
            if (!(node.clip == currentClip)) {
                painter.SetClip(node.clip);
                currentClip = node.clip;
            }
            graphic->Draw(painter, node.placement);
            ++stats.drawn;
        }
        return WalkStep::Descend;
    });
    painter.Flush();
    return stats;
}

}  // namespace engine
