#pragma once
// Builds the screen's finishing touches: the animated loading text with the falling code lines
// behind it, the counters panel of the user guide, and the camera fitted to the layout's width.
// Main thread only, while the scene is built.
namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace kf {

class CameraFit;
struct SavedData;
struct SceneSettings;

// Fills `loadingPanel` (a stretched panel) with the decor and the cycling loading text.
void AddLoadingDecor(engine::GameObject& loadingPanel, const SceneSettings& settings, float fontSize);

// Adds the counters as a band `top` canvas units below the top of `content`; the panel is active
// only while debug logging is asked for.
void AddDebugPanel(engine::GameObject& content, float top, const SceneSettings& settings,
                   const SavedData& savedData, bool debug);

// The world camera with its fit, its markers `layoutWidth` apart along the layout's top edge, the
// layout `layoutHeight` high (letterboxed in any other shape); the scene's canvas draws through it.
CameraFit& AddCameraFit(engine::Scene& scene, float layoutWidth, float layoutHeight);

}  // namespace kf
