#include "engine/ui/SceneRenderer.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiTree.h"

namespace engine {

RenderStats RenderScene(Scene& scene, Painter& painter, Color background) {
    RenderStats stats;
    painter.Clear(background);
    PixelRect currentClip = painter.Clip();
    WalkVisible(scene, [&](const UiNode& node) {
        ++stats.objects;
        for (std::size_t i = 0; i < node.object.ComponentCount(); ++i) {
            auto* graphic = dynamic_cast<Graphic*>(&node.object.GetComponentAt(i));
            if (graphic == nullptr || !graphic->Enabled()) {
                continue;
            }
            if (!node.placement.rect.Intersects(node.clip)) {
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
