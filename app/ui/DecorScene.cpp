/*
 * Builds parts of the screen in code: each function creates child objects, places them, adds
 * components and hands those components their settings and the objects they work on. The falling
 * lines are not created here; the spawner receives a template that makes one line each time it is
 * run. The components hold plain pointers to the labels and markers made beside them, so those
 * objects must stay in the scene as long as the components use them.
 */
#include "DecorScene.h"

#include <string>

#include "app/model/SceneSettings.h"
#include "app/ui/CameraFit.h"
#include "app/ui/DebugPanel.h"
#include "app/ui/LoadingScreen.h"
#include "app/ui/MatrixCode.h"
#include "app/ui/MatrixCodeSpawner.h"
#include "app/ui/ScreenParts.h"
#include "engine/core/Camera.h"
#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

using engine::GameObject;

constexpr float kCodeFont = 36;
constexpr float kCodeWidth = 900;
constexpr float kCodeAlpha = 0.12F;  // well below the real codes' full colour
constexpr float kCounterHeight = 64;
constexpr float kCounterFont = 36;
constexpr float kSideMargin = 48;

engine::Template MatrixCodeTemplate(const SceneSettings& settings) {
    const MatrixCodeSettings& code = settings.matrixCode;
    const MatrixCodeSpawnerSettings& spawner = settings.matrixCodeSpawner;
    const Rgba color = parts::WithAlpha(settings.screen.accent, kCodeAlpha);
    // One spawn's lines fall their own height in one spawn interval, so the columns follow each
    // other without a gap.
    const float fallSpeed =
        spawner.time > 0 ? spawner.codeHeight * MatrixCodeSpawner::kRowsPerSpawn / spawner.time : 0;
    // The lambda captures copies, so the template can still be run after `settings` is gone.
    return engine::Template(
        "MatrixCode", [code, spawner, color, fallSpeed](GameObject& parent) -> GameObject& {
            GameObject& line = parent.CreateChild("MatrixCode");
            parts::Place(line, {0.5F, 1}, {0.5F, 0.5F}, {kCodeWidth, spawner.codeHeight});
            auto& label = parts::AddLabel(line, "", kCodeFont, color, engine::HorizontalAlignment::Center);
            // The moving lines take no pointer hits, so they cannot get in the way of what lies
            // beneath them.
            label.SetRaycastTarget(engine::RaycastTarget::Ignore);
            // The box is one codeHeight high; a wrapped line would spill into the row below it.
            label.SetWrapping(engine::TextWrapping::NoWrap);
            label.SetDecorative(true);  // shaped like codes, but none: no reader should meet them
            auto& matrix = line.AddComponent<MatrixCode>();
            matrix.codeText = &label;
            // These values are matched by position, so their order must follow that of the shape's
            // type.
            matrix.shape = {code.characters, code.codeLength, code.separatorChar, code.codeChunks,
                            code.chunkLength};
            matrix.minInterval = code.minInterval;
            matrix.maxInterval = code.maxInterval;
            matrix.fallSpeed = fallSpeed;
            return line;
        });
}

}  // namespace

void AddLoadingDecor(GameObject& loadingPanel, const SceneSettings& settings, float fontSize) {
    GameObject& decor = loadingPanel.CreateChild("MatrixCodeSpawner");
    parts::Stretch(decor);
    decor.GetTransform().SetPivot({0.5F, 1});
    parts::Stretch(decor);
    // The start of each column: centred, one line above the top edge.
    GameObject& area = decor.CreateChild("SpawnArea");
    area.GetTransform().SetAnchors({0.5F, 1}, {0.5F, 1});
    // Equal minimum and maximum offsets on a point anchor give a rect without size: SpawnArea
    // serves as a position only.
    area.GetTransform().SetOffsetMin({0, settings.matrixCodeSpawner.codeHeight});
    area.GetTransform().SetOffsetMax({0, settings.matrixCodeSpawner.codeHeight});
    auto& spawner = decor.AddComponent<MatrixCodeSpawner>();
    spawner.matrixCodePrefab = MatrixCodeTemplate(settings);
    spawner.panel = &area;
    spawner.codeHeight = settings.matrixCodeSpawner.codeHeight;
    spawner.time = settings.matrixCodeSpawner.time;

    // Created after the decor, which makes it the later sibling and so draws it in front of the
    // falling lines.
    GameObject& text = loadingPanel.CreateChild("LoadingText");
    parts::Stretch(text);
    auto& label =
        parts::AddLabel(text, "", fontSize, settings.screen.text, engine::HorizontalAlignment::Center);
    label.SetFontStyle(engine::FontStyle::Bold);
    auto& loading = text.AddComponent<LoadingScreen>();
    loading.textTMP = &label;
    // An empty setting falls back to a fixed word, so LoadingScreen does not start from an empty
    // text.
    loading.startText =
        settings.loadingScreen.startText.empty() ? "Loading" : settings.loadingScreen.startText;
    loading.interval = settings.loadingScreen.interval;
    loading.maxDots = settings.loadingScreen.maxDots;
}

void AddDebugPanel(GameObject& content, float top, const SceneSettings& settings, const SavedData& savedData,
                   bool debug) {
    GameObject& panel = content.CreateChild("DebugPanel");
    auto& counters = panel.AddComponent<DebugPanel>();
    // Kept as a pointer, so the caller's SavedData must outlive the panel.
    counters.savedData = &savedData;
    // The addresses of the component's own label pointers, which the loop fills in. Their order
    // here is the order of the lines on the screen, from the top down.
    engine::Label** labels[] = {&counters.timesPausedTMP,   &counters.timesResumedTMP,
                                &counters.timesGotFocusTMP, &counters.timesLostFocusTMP,
                                &counters.timesLaunchedTMP, &counters.timesNotifiedTMP};
    float y = top;
    for (engine::Label** label : labels) {
        GameObject& line = panel.CreateChild("Counter");
        parts::TopBand(line, kCounterHeight, y, kSideMargin);
        *label = &parts::AddLabel(line, "", kCounterFont, settings.screen.mutedText);
        // With a `top` of 100 the lines start at 100, 164, 228, 292, 356 and 420.
        y += kCounterHeight;
    }
    parts::Stretch(panel);
    // The lines and label pointers are set up whatever `debug` says; only the active state depends
    // on it, so a panel switched on later has all its labels.
    panel.SetActive(debug);
}

CameraFit& AddCameraFit(engine::Scene& scene, float layoutWidth, float layoutHeight) {
    GameObject& world = scene.CreateObject("World");
    GameObject& left = world.CreateChild("TopLeftMarker");
    // Marker positions are relative to World, with the layout centred on it: a layout of 1080 by
    // 1920 puts the markers at (-540, 960) and (540, 960).
    left.GetTransform().SetLocalPosition({-layoutWidth / 2, layoutHeight / 2, 0});
    GameObject& right = world.CreateChild("TopRightMarker");
    right.GetTransform().SetLocalPosition({layoutWidth / 2, layoutHeight / 2, 0});
    GameObject& cameraObject = scene.CreateObject("MainCamera");
    auto& camera = cameraObject.AddComponent<engine::Camera>();
    auto& fit = cameraObject.AddComponent<CameraFit>();
    // Fit works from these values, so they all have to be set before it is called below.
    fit.camera = &camera;
    fit.topLeftMarker = &left;
    fit.topRightMarker = &right;
    fit.letterboxHeight = layoutHeight;
    // The screen's canvas draws through this camera, so the fitted camera decides what shows.
    if (auto* canvas = scene.FindComponent<engine::Canvas>(engine::Include::Inactive)) {
        // The search includes inactive objects, so a canvas that is still hidden gets the camera
        // too. A scene without a canvas skips this step and keeps the fitted camera.
        canvas->camera = &camera;
        canvas->Refresh();
    }
    fit.Fit();  // before the first frame too, which starts it
    return fit;
}

}  // namespace kf
