/*
 * Checks when a scene calls its components' hooks, and how destroying, tasks, templates,
 * reparenting and reloading fit into a frame. Recorder components append each hook they receive to
 * a shared log; a test acts on the scene, runs frames and compares the log since the last TakeLog.
 * Some effects show at once, such as Awake, OnEnable and OnDisable on activation. Start and Update
 * wait for a frame, and requested destroys and reloads take effect at its end.
 */
#include "engine/core/Scene.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Awaitables.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// Writes every hook it receives, tagged with its own name.
class Recorder : public Component {
public:
    // Keeps a reference to the log, which must therefore outlive the component, including its
    // OnDestroy.
    Recorder(Log& log, std::string tag) : log_(log), tag_(std::move(tag)) {}

    // Shows up in the Awake entry when filled in, which proves that a template's builder ran to
    // its end before Awake.
    std::string setByBuilder;
    bool throwInUpdate = false;

protected:
    void Awake() override { Write("Awake" + (setByBuilder.empty() ? "" : "(" + setByBuilder + ")")); }
    void OnEnable() override { Write("OnEnable"); }
    void Start() override { Write("Start"); }
    void Update() override {
        Write("Update");
        // Throws after writing, so the log still shows that the failing Update was reached.
        if (throwInUpdate) {
            throw std::runtime_error("update failed");
        }
    }
    void OnDisable() override { Write("OnDisable"); }
    void OnApplicationFocus(bool hasFocus) override { Write(hasFocus ? "FocusGained" : "FocusLost"); }
    void OnDestroy() override { Write("OnDestroy"); }

private:
    void Write(const std::string& what) { log_.push_back(tag_ + "." + what); }

    Log& log_;
    std::string tag_;
};

class SceneLifecycleTest : public ::testing::Test {
protected:
    // Returns the entries so far and leaves the log empty, so the next comparison covers later
    // hooks only. Tests also call it just to drop setup entries.
    Log TakeLog() { return std::exchange(log, {}); }

    // The order of these members matters. They are destroyed in reverse, and the scene's
    // destructor still runs OnDisable and OnDestroy, which write to the log; the runner refers to
    // both scene and time, so it comes last.
    Log log;
    ManualClock time{0.1};
    Scene scene;
    Runner runner{scene, time};
};

TEST_F(SceneLifecycleTest, HooksRunInOrderAcrossFrames) {
    GameObject& object = scene.CreateObject("A");
    object.AddComponent<Recorder>(log, "a");
    EXPECT_EQ(TakeLog(), (Log{"a.Awake", "a.OnEnable"}));
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"a.Start", "a.Update"}));
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"a.Update"}));

    object.SetActive(false);
    EXPECT_EQ(TakeLog(), (Log{"a.OnDisable"}));
    runner.RunFrames(2);
    EXPECT_TRUE(TakeLog().empty()) << "an inactive object is not updated";
    object.SetActive(true);
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"a.OnEnable", "a.Update"})) << "Start runs only once";

    // Only marks the object: it can still be found and gets one more Update in the coming frame
    // before its end hooks run.
    scene.Destroy(object);
    EXPECT_TRUE(TakeLog().empty()) << "destroying waits for the end of the frame";
    EXPECT_NE(scene.Find("A"), nullptr);
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"a.Update", "a.OnDisable", "a.OnDestroy"}));
    EXPECT_EQ(scene.Find("A"), nullptr);
}

TEST_F(SceneLifecycleTest, UpdatesFollowTreeOrderAndSkipInactiveBranches) {
    GameObject& first = scene.CreateObject("First");
    GameObject& child = first.CreateChild("Child");
    GameObject& second = scene.CreateObject("Second");
    GameObject& hidden = second.CreateChild("Hidden");
    // The recorders are added in an order that differs from the tree, to tell two rules apart:
    // Start follows the order in which components were added, Update goes through the tree with
    // parents before children.
    second.AddComponent<Recorder>(log, "second");
    child.AddComponent<Recorder>(log, "child");
    first.AddComponent<Recorder>(log, "first");
    hidden.AddComponent<Recorder>(log, "hidden");
    hidden.SetActive(false);
    TakeLog();
    runner.RunFrame();
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"second.Start", "child.Start", "first.Start", "first.Update", "child.Update",
                              "second.Update", "first.Update", "child.Update", "second.Update"}));
    EXPECT_TRUE(first.ActiveInHierarchy());
    EXPECT_FALSE(hidden.ActiveInHierarchy());

    // The child loses its active state through its parent only, so its own flag stays true, and
    // OnDisable reaches the parent first.
    first.SetActive(false);
    EXPECT_FALSE(child.ActiveInHierarchy());
    EXPECT_TRUE(child.ActiveSelf());
    EXPECT_EQ(TakeLog(), (Log{"first.OnDisable", "child.OnDisable"}));
}

TEST_F(SceneLifecycleTest, AComponentOnAnInactiveObjectWaitsForActivationToStart) {
    GameObject& object = scene.CreateObject("Off");
    object.SetActive(false);
    // Awake does not depend on activation, but OnEnable does, so only Awake is logged here.
    object.AddComponent<Recorder>(log, "r");
    EXPECT_EQ(TakeLog(), (Log{"r.Awake"}));
    runner.RunFrames(2);
    EXPECT_TRUE(TakeLog().empty());
    object.SetActive(true);
    EXPECT_EQ(TakeLog(), (Log{"r.OnEnable"}));
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"r.Start", "r.Update"}));
}

TEST_F(SceneLifecycleTest, DisablingAComponentStopsItsUpdatesOnly) {
    GameObject& object = scene.CreateObject("A");
    auto& a = object.AddComponent<Recorder>(log, "a");
    object.AddComponent<Recorder>(log, "b");
    runner.RunFrame();
    TakeLog();
    // Disabling touches this component alone; its neighbour on the same object keeps updating.
    a.SetEnabled(false);
    EXPECT_FALSE(a.IsActiveAndEnabled());
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"a.OnDisable", "b.Update"}));
}

// Creates a child with a recorder in its Update, to see when the newcomer starts.
class Spawner : public Component {
public:
    explicit Spawner(Log& log) : log_(log) {}

protected:
    void Update() override {
        // Spawns once only; otherwise a further child would appear in each frame and add to the
        // log.
        if (!spawned_) {
            spawned_ = true;
            GetGameObject().CreateChild("Spawned").AddComponent<Recorder>(log_, "new");
        }
    }

private:
    Log& log_;
    bool spawned_ = false;
};

TEST_F(SceneLifecycleTest, AComponentCreatedDuringUpdateStartsNextFrame) {
    scene.CreateObject("S").AddComponent<Spawner>(log);
    runner.RunFrame();
    // The newcomer gets Awake and OnEnable inside the spawner's Update, but neither Start nor
    // Update in the frame that created it.
    EXPECT_EQ(TakeLog(), (Log{"new.Awake", "new.OnEnable"}));
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"new.Start", "new.Update"}));
}

TEST_F(SceneLifecycleTest, DestroyingAParentTakesItsChildrenOnceEach) {
    GameObject& parent = scene.CreateObject("P");
    GameObject& child = parent.CreateChild("C");
    parent.AddComponent<Recorder>(log, "p");
    child.AddComponent<Recorder>(log, "c");
    runner.RunFrame();
    TakeLog();
    // The child is requested by itself and again through its parent, and the parent twice, yet
    // OnDestroy must run once for each.
    scene.Destroy(child);
    scene.Destroy(parent);
    scene.Destroy(parent);
    EXPECT_TRUE(child.IsBeingDestroyed());
    runner.RunFrame();
    Log got = TakeLog();
    EXPECT_EQ(std::count(got.begin(), got.end(), "c.OnDestroy"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "p.OnDestroy"), 1);
    EXPECT_EQ(scene.Root().ChildCount(), 0U);
}

// Holds a task that would write after its owner is gone.
class TaskOwner : public Component {
public:
    explicit TaskOwner(Log& log) : log_(log) {}
    // Set in Start, so it refers to the task only after the first frame.
    TaskHandle handle;

protected:
    void Start() override { handle = StartTask(Tick()); }

private:
    Task Tick() {
        // Never returns by itself; in these tests the task ends because its owner is destroyed.
        for (;;) {
            log_.push_back("tick");
            co_await NextFrame{};
        }
    }
    Log& log_;
};

TEST_F(SceneLifecycleTest, TasksOfADestroyedComponentEnd) {
    GameObject& object = scene.CreateObject("T");
    auto& owner = object.AddComponent<TaskOwner>(log);
    runner.RunFrame();
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"tick", "tick"}));
    // Copied because the owner, with its own handle, is gone after the next frame, while the test
    // still asks whether the task is done.
    TaskHandle handle = owner.handle;
    scene.Destroy(object);
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"tick"})) << "resumed in its last frame, before the destroy";
    EXPECT_TRUE(handle.Done());
    runner.RunFrames(3);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(scene.GetTasks().RunningCount(), 0U);
}

// Destroys its own object from inside its task, as a dialog does when its hide animation ends,
// and waits on another component's task.
class SelfDestroyer : public Component {
public:
    // Takes its own copy of the handle, so it can keep waiting after the other component has been
    // deleted.
    SelfDestroyer(Log& log, TaskHandle other) : log_(log), other_(std::move(other)) {}

protected:
    void Start() override { StartTask(Run()); }

private:
    Task Run() {
        co_await other_;
        log_.push_back("other ended");
        // The object goes at the end of the frame, so the task runs on to its next wait. It is
        // ended there, and the line after that wait is not reached.
        GetScene().Destroy(GetGameObject());
        co_await NextFrame{};
        log_.push_back("resumed after destroy");  // must never happen
    }
    Log& log_;
    TaskHandle other_;
};

TEST_F(SceneLifecycleTest, ATaskWaitingOnADestroyedComponentsTaskResumesAndCanDestroyItsOwnObject) {
    GameObject& ticking = scene.CreateObject("Ticking");
    auto& owner = ticking.AddComponent<TaskOwner>(log);
    // Needed before the handle is passed on: the ticking task starts in Start, and until then
    // there is nothing to wait for.
    runner.RunFrame();
    scene.CreateObject("Waiter").AddComponent<SelfDestroyer>(log, owner.handle);
    runner.RunFrame();
    scene.Destroy(ticking);
    runner.RunFrame();  // the ticking task ends at this frame's end
    // Drops the ticks, so that the next comparison shows the waiter's entry alone.
    TakeLog();
    runner.RunFrame();  // the waiter sees it done and destroys itself
    EXPECT_EQ(TakeLog(), (Log{"other ended"}));
    EXPECT_EQ(scene.Find("Waiter"), nullptr);
    runner.RunFrames(2);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(scene.GetTasks().RunningCount(), 0U);
}

// Destroys a partner object when it is destroyed itself.
class TakesPartnerAlong : public Component {
public:
    // Must be set before the owner is destroyed, as OnDestroy dereferences it.
    GameObject* partner = nullptr;

protected:
    void OnDestroy() override { GetScene().Destroy(*partner); }
};

TEST_F(SceneLifecycleTest, DestroysRequestedByOnDestroyHappenInTheSameFrame) {
    GameObject& a = scene.CreateObject("A");
    GameObject& b = scene.CreateObject("B");
    b.AddComponent<Recorder>(log, "b");
    a.AddComponent<TakesPartnerAlong>().partner = &b;
    runner.RunFrame();
    TakeLog();
    scene.Destroy(a);
    runner.RunFrame();
    // The partner was not marked when the frame began, so it still updates; the request then comes
    // while the frame's destroys are being carried out and is handled in that same round.
    EXPECT_EQ(TakeLog(), (Log{"b.Update", "b.OnDisable", "b.OnDestroy"}));
    EXPECT_EQ(scene.Root().ChildCount(), 0U);
}

TEST_F(SceneLifecycleTest, AThrowingHookDoesNotStopTheFrame) {
    GameObject& object = scene.CreateObject("X");
    // The exception ends only this component's Update: RunFrame returns normally, and the second
    // recorder still gets its own.
    object.AddComponent<Recorder>(log, "bad").throwInUpdate = true;
    object.AddComponent<Recorder>(log, "good");
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"bad.Awake", "bad.OnEnable", "good.Awake", "good.OnEnable", "bad.Start",
                              "good.Start", "bad.Update", "good.Update"}));
}

TEST_F(SceneLifecycleTest, FocusReachesActiveComponentsOnly) {
    scene.CreateObject("On").AddComponent<Recorder>(log, "on");
    GameObject& off = scene.CreateObject("Off");
    off.AddComponent<Recorder>(log, "off");
    off.SetActive(false);
    TakeLog();
    // Focus hooks are sent at once, without a frame, and the inactive object hears of neither
    // change.
    scene.SendApplicationFocus(false);
    scene.SendApplicationFocus(true);
    EXPECT_EQ(TakeLog(), (Log{"on.FocusLost", "on.FocusGained"}));
}

// The builder runs later, at each Instantiate, so it holds its own copy of the tag but only a
// reference to the log, which must outlive the template.
Template RecorderTemplate(Log& log, std::string tag) {
    return Template("Recorded", [&log, tag](GameObject& parent) -> GameObject& {
        GameObject& root = parent.CreateChild("Recorded");
        auto& recorder = root.AddComponent<Recorder>(log, tag);
        recorder.setByBuilder = "wired";  // set after AddComponent, seen by Awake
        root.CreateChild("Inner");
        return root;
    });
}

TEST_F(SceneLifecycleTest, TemplateInstancesAreIndependentAndAwakeAfterTheBuild) {
    Template recipe = RecorderTemplate(log, "t");
    GameObject& holder = scene.CreateObject("Holder");
    GameObject& one = scene.Instantiate(recipe, holder);
    GameObject& two = scene.Instantiate(recipe, holder);
    // Awake is held back until the builder has returned; with a plain AddComponent it would run
    // before the builder could set its field.
    EXPECT_EQ(TakeLog(), (Log{"t.Awake(wired)", "t.OnEnable", "t.Awake(wired)", "t.OnEnable"}));
    EXPECT_NE(&one, &two);
    EXPECT_EQ(holder.ChildCount(), 2U);
    EXPECT_EQ(two.SiblingIndex(), 1U) << "a new instance goes in front";
    EXPECT_NE(one.Find("Inner"), nullptr);
    one.GetTransform().SetLocalScale({2, 2, 2});
    EXPECT_EQ(two.GetTransform().LocalScale(), Vec3::One());
    // Destroying the older instance moves the newer one from index 1 to index 0.
    scene.Destroy(one);
    runner.RunFrame();
    EXPECT_EQ(holder.ChildCount(), 1U);
    EXPECT_EQ(&holder.GetChild(0), &two);
}

TEST_F(SceneLifecycleTest, SetParentMovesInFrontAndFollowsActivation) {
    GameObject& a = scene.CreateObject("A");
    GameObject& b = scene.CreateObject("B");
    GameObject& moving = a.CreateChild("M");
    b.CreateChild("Existing");
    moving.AddComponent<Recorder>(log, "m");
    // The target is inactive before the move, so the moved object changes from active to inactive
    // without its own flag being touched, and gets OnDisable.
    b.SetActive(false);
    TakeLog();
    moving.SetParent(b);
    EXPECT_EQ(moving.GetParent(), &b);
    EXPECT_EQ(moving.SiblingIndex(), 1U);
    EXPECT_FALSE(moving.ActiveInHierarchy());
    EXPECT_EQ(TakeLog(), (Log{"m.OnDisable"}));
    EXPECT_EQ(scene.Find("B/M"), &moving);
    EXPECT_EQ(scene.Find("A/M"), nullptr);
    // A search by component skips inactive objects unless told otherwise, while the search by path
    // above finds them.
    EXPECT_EQ(scene.FindComponent<Recorder>(), nullptr);
    EXPECT_EQ(scene.FindComponent<Recorder>(Include::Inactive), moving.GetComponent<Recorder>());
}

TEST_F(SceneLifecycleTest, ReloadRebuildsTheSceneAtTheEndOfTheFrame) {
    int builds = 0;
    // Load runs the builder at once and the scene keeps it for reloads. The counter, captured by
    // reference, gives each build its own tag: main1, then main2.
    scene.Load([&](Scene& s) {
        ++builds;
        s.CreateObject("Main").AddComponent<Recorder>(log, "main" + std::to_string(builds));
    });
    EXPECT_EQ(TakeLog(), (Log{"main1.Awake", "main1.OnEnable"}));
    runner.RunFrame();
    TakeLog();
    // Only sets a request. The old scene still gets its Update; then its end hooks run before the
    // builder is called again, so old and new objects do not mix.
    scene.RequestReload();
    runner.RunFrame();
    EXPECT_EQ(TakeLog(),
              (Log{"main1.Update", "main1.OnDisable", "main1.OnDestroy", "main2.Awake", "main2.OnEnable"}));
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(scene.ReloadRequested());
    EXPECT_EQ(scene.Root().ChildCount(), 1U);
    // The rebuilt component was created at the end of the previous frame, so its Start falls into
    // this one.
    runner.RunFrame();
    EXPECT_EQ(TakeLog(), (Log{"main2.Start", "main2.Update"}));
}

TEST_F(SceneLifecycleTest, DestroyingTheSceneRunsTheEndHooks) {
    // Declared outside the block so that it is still there when the scene's destructor writes the
    // last entries.
    Log ended;
    {
        Scene local;
        local.CreateObject("A").AddComponent<Recorder>(ended, "a");
    }
    EXPECT_EQ(ended, (Log{"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"}));
}

}  // namespace
}  // namespace engine
