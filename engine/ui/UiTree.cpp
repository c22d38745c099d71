/*
 * Visits the scene depth first, giving each object's screen rectangle and clip to a callback.
 * WalkVisible brings the layout up to date, picks the canvas mapping and the starting clip, then
 * Walker recurses and narrows the clip at each enabled RectMask.
 */
#include "engine/ui/UiTree.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/RectMask.h"

namespace engine {

namespace {

struct Walker {
    const Canvas* canvas = nullptr;
    float screenHeight = 0;
    float pixelsPerUnit = 1;
    // Held by reference, so a Walker must not outlive the call that passed the callback.
    const std::function<WalkStep(const UiNode&)>& visit;

    PixelRect ToScreen(const Rect& r) const {
        if (canvas != nullptr) {
            Rect p = canvas->CanvasToPixels(r);
            return PixelRect{p.x, p.y, p.width, p.height};
        }
        // Without a canvas, y is flipped from upwards to downwards: on a screen 600 high, a
        // rectangle at y 100 with height 50 starts at 450.
        return PixelRect{r.x, screenHeight - (r.y + r.height), r.width, r.height};
    }

    void Walk(GameObject& object, const PixelRect& clip, bool masked, int depth) const {
        for (std::size_t i = 0; i < object.ChildCount(); ++i) {
            GameObject& child = object.GetChild(i);
            if (!child.ActiveSelf()) {
                continue;
            }
            const RectTransform& transform = child.GetTransform();
            Vec2 scale = transform.WorldScale();
            // The smaller axis counts, so an object flattened on either one is skipped with its
            // children; the absolute value keeps mirrored objects.
            float uniform = std::min(std::abs(scale.x), std::abs(scale.y));
            if (uniform <= 0) {
                continue;
            }
            UiNode node{child, {}, clip, depth};
            node.placement.rect = ToScreen(transform.WorldRect());
            node.placement.scale = uniform;
            node.placement.pixelsPerUnit = pixelsPerUnit;
            Vec2 size = transform.Size();
            node.placement.unscaledWidth = size.x * pixelsPerUnit;
            node.placement.unscaledHeight = size.y * pixelsPerUnit;
            if (visit(node) == WalkStep::SkipChildren) {
                continue;
            }
            // Inside a mask, what lies wholly outside it goes with its children: a scrolled list
            // then costs little more than its rows in view.
            if (masked && !node.placement.rect.Empty() && !node.placement.rect.Intersects(clip)) {
                // An empty rectangle does not end up here: a parent without size can still hold
                // children that show.
                continue;
            }
            PixelRect childClip = clip;
            bool childMasked = masked;
            if (const RectMask* mask = child.GetComponent<RectMask>(); mask != nullptr && mask->Enabled()) {
                // Intersecting means a nested mask can only narrow the clip. The mask's own node
                // keeps the outer clip.
                childClip = clip.Intersection(node.placement.rect);
                childMasked = true;
            }
            Walk(child, childClip, childMasked, depth + 1);
        }
    }
};

}  // namespace

void WalkVisible(Scene& scene, const std::function<WalkStep(const UiNode&)>& visit) {
    // The rectangles read during the walk depend on a finished layout.
    scene.LayoutIfNeeded();
    Walker walker{scene.FindComponent<Canvas>(Include::Inactive),
                  static_cast<float>(scene.GetScreen().Height()), 1, visit};
    if (walker.canvas != nullptr) {
        walker.pixelsPerUnit = walker.canvas->ScaleFactor();
    }
    PixelRect screen{0, 0, static_cast<float>(scene.GetScreen().Width()),
                     static_cast<float>(scene.GetScreen().Height())};
    if (walker.canvas != nullptr) {
        // A letterboxed canvas: nothing shows, or takes taps, in the bars.
        const Rect area = walker.canvas->PixelArea();
        screen = screen.Intersection(PixelRect{area.x, area.y, area.width, area.height});
    }
    // Starts unmasked, so objects outside the screen still have their children visited; only a
    // RectMask cuts off subtrees.
    walker.Walk(scene.Root(), screen, false, 0);
}

}  // namespace engine
