/*
 * Checks that a Ref to an object or component turns empty once its target is deleted, not when the
 * deletion is requested. Destroy only marks the parent, and the end of the next frame deletes it
 * along with its child.
 */
#include "engine/core/Ref.h"

#include <gtest/gtest.h>

#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace engine {
namespace {

class Marker : public Component {};

TEST(RefTest, ReadsEmptyOnceTheTargetIsDeleted) {
    Scene scene;
    ManualClock time;
    Runner runner(scene, time);
    GameObject& parent = scene.CreateObject("Parent");
    GameObject& child = parent.CreateChild("Child");
    Ref<GameObject> object = child;
    Ref<Marker> marker = child.AddComponent<Marker>();
    Ref<GameObject> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(object.Get(), &child);
    EXPECT_TRUE(marker);

    scene.Destroy(parent);
    EXPECT_EQ(object.Get(), &child) << "still there until the frame ends";
    runner.RunFrame();
    EXPECT_EQ(object.Get(), nullptr);
    EXPECT_EQ(marker.Get(), nullptr);

    // A new object may take the old address; the old reference still reads empty.
    GameObject& fresh = scene.CreateObject("Fresh");
    // Copying an empty reference must not revive it, even with a new object around.
    Ref<GameObject> copy = object;
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(Ref<GameObject>(fresh).Get(), &fresh);
}

}  // namespace
}  // namespace engine
