// The engine's usage example, run: a template-built row whose component blinks a lamp from a timed
// task and removes its row on the back key.
#include <gtest/gtest.h>

#include "engine/core/Awaitables.h"
#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace engine {
namespace {

class Blinker : public Component {
public:
    GameObject* lamp = nullptr;
    double period = 0.5;

protected:
    void Start() override { StartTask(Blink()); }
    void Update() override {
        if (Service<Input>().BackWentDown()) {
            GetScene().Destroy(GetGameObject());
        }
    }

private:
    Task Blink() {
        for (;;) {
            lamp->SetActive(!lamp->ActiveSelf());
            co_await WaitSeconds(period);
        }
    }
};

TEST(ExampleSceneTest, BlinkingRowsFromATemplate) {
    Template rowTemplate("Row", [](GameObject& parent) -> GameObject& {
        GameObject& row = parent.CreateChild("Row");
        row.GetTransform().SetSizeDelta({0, 300});
        row.AddComponent<Blinker>().lamp = &row.CreateChild("Lamp");
        return row;
    });
    Scene scene;
    ManualClock time(0.1);
    Runner runner(scene, time);
    scene.Load([&](Scene& s) {
        GameObject& canvas = s.CreateObject("Canvas");
        canvas.AddComponent<Canvas>();
        s.Instantiate(rowTemplate, canvas);
        s.Instantiate(rowTemplate, canvas);
    });
    GameObject& lamp = *scene.Find("Canvas/Row/Lamp");
    EXPECT_TRUE(lamp.ActiveSelf());
    runner.RunFrame();  // Start: the task's first step switches the lamp off at once
    EXPECT_FALSE(lamp.ActiveSelf());
    runner.RunFor(0.5);
    EXPECT_TRUE(lamp.ActiveSelf());

    scene.GetInput().PressKey(Key::Back);
    runner.RunFrame();
    EXPECT_EQ(scene.Find("Canvas")->ChildCount(), 0U);
    EXPECT_EQ(scene.GetTasks().RunningCount(), 0U);
}

}  // namespace
}  // namespace engine
