#pragma once
// A scene with a 540 x 960 pixel screen (half the canvas's 1080 x 1920 units), the bundled fonts,
// a canvas and a pointer dispatcher, driven frame by frame with a fixed step.
#include <gtest/gtest.h>

#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"
#include "engine/gfx/FontFixture.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerDispatcher.h"

namespace engine {

class UiTest : public FontTest {
protected:
    static constexpr float kPixelsPerUnit = 0.5f;

    void SetUp() override {
        scene_.GetServices().Provide<FontCache>(Fonts());
        scene_.GetScreen().SetSize(540, 960);
        canvas_ = &scene_.CreateObject("Canvas");
        canvas_->AddComponent<Canvas>();
        dispatcher_ = &canvas_->AddComponent<PointerDispatcher>();
    }

    // An object at (x, y) from its parent's lower-left corner, w x h canvas units.
    GameObject& Box(std::string name, GameObject& parent, float x, float y, float w, float h) {
        GameObject& object = scene_.CreateObject(std::move(name), parent);
        RectTransform& rect = object.GetTransform();
        rect.SetAnchors({0, 0}, {0, 0});
        rect.SetPivot({0, 0});
        rect.SetAnchoredPosition({x, y});
        rect.SetSizeDelta({w, h});
        return object;
    }
    GameObject& Box(std::string name, float x, float y, float w, float h) {
        return Box(std::move(name), *canvas_, x, y, w, h);
    }
    // Covers its parent.
    GameObject& Fill(std::string name, GameObject& parent) {
        GameObject& object = scene_.CreateObject(std::move(name), parent);
        RectTransform& rect = object.GetTransform();
        rect.SetAnchors({0, 0}, {1, 1});
        rect.SetOffsetMin({0, 0});
        rect.SetOffsetMax({0, 0});
        return object;
    }
    Label& AddLabel(GameObject& object, std::string text, float size = 40) {
        return object.AddComponent<Label>(std::move(text), size);
    }

    // The pixel of a canvas point.
    static PixelPoint Pixel(float x, float y) { return {x * kPixelsPerUnit, 960 - y * kPixelsPerUnit}; }

    void Frames(int count = 1) { runner_.RunFrames(count); }
    void PointerTo(PixelPoint p) { scene_.GetInput().MovePointer({p.x, p.y}); }
    // A press and release at `p` over two frames, as a finger's tap.
    void Tap(PixelPoint p) {
        PointerTo(p);
        scene_.GetInput().PressPointer();
        Frames();
        scene_.GetInput().ReleasePointer();
        Frames();
    }
    // Press at `from`, move to `to` in `steps` frames, release.
    void Drag(PixelPoint from, PixelPoint to, int steps = 10) {
        PointerTo(from);
        scene_.GetInput().PressPointer();
        Frames();
        for (int i = 1; i <= steps; ++i) {
            float t = static_cast<float>(i) / static_cast<float>(steps);
            PointerTo({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            Frames();
        }
        scene_.GetInput().ReleasePointer();
        Frames();
    }

    Scene scene_;
    ManualClock clock_;
    Runner runner_{scene_, clock_};
    GameObject* canvas_ = nullptr;
    PointerDispatcher* dispatcher_ = nullptr;
};

}  // namespace engine
