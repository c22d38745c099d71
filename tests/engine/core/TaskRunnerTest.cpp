/*
 * Drives coroutine tasks through a scene's TaskRunner, stepping frames by hand, and checks when
 * they start, resume, end and free what they hold. A test passes one of the small coroutines below
 * to Start, advances frames through the Runner, then compares counters, flags or a log that the
 * coroutine writes through pointers to the test's locals. Start already runs a task up to its
 * first suspension, so the frame counts expected here begin after that step. Each such local has
 * to stay alive for as long as frames are run that may resume the task.
 */
#include "engine/core/TaskRunner.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Awaitables.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

class TaskRunnerTest : public ::testing::Test {
protected:
    TaskRunner& Tasks() { return scene.GetTasks(); }

    // Each frame steps 0.1 s, the number behind the frame counts in the timing tests.
    ManualClock time{0.1};
    Scene scene;
    // Built from the two members above, so it has to be declared after them; it is also destroyed
    // before them.
    Runner runner{scene, time};
};

// Sets a flag when its frame is destroyed, to see that cancelled tasks free what they hold.
struct DropFlag {
    explicit DropFlag(std::shared_ptr<bool> f) : flag(std::move(f)) {}
    // Sharing the bool lets the test read it after the frame is gone. A copy of the guard would
    // set the flag when that copy died, so the coroutines build theirs in place.
    ~DropFlag() { *flag = true; }
    std::shared_ptr<bool> flag;
};

// Counts before it suspends, so the last count is followed by one more wait. With 3 frames the
// counts fall in Start, frame 1 and frame 2, and the task ends in frame 3.
Task CountFrames(int* count, int frames) {
    for (int i = 0; i < frames; ++i) {
        ++*count;
        co_await NextFrame{};
    }
}

TEST_F(TaskRunnerTest, FirstStepRunsAtOnceThenOncePerFrame) {
    int count = 0;
    TaskHandle handle = Tasks().Start(CountFrames(&count, 3));
    EXPECT_EQ(count, 1) << "the first step runs before Start returns";
    runner.RunFrame();
    EXPECT_EQ(count, 2);
    runner.RunFrame();
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(handle.Done());
    // The count is already complete; this frame only lets the task leave its loop and finish.
    runner.RunFrame();
    EXPECT_TRUE(handle.Done());
    EXPECT_EQ(Tasks().RunningCount(), 0U);
}

Task WaitScaled(double seconds, bool* done) {
    co_await WaitSeconds(seconds);
    *done = true;
}

Task WaitReal(double seconds, bool* done) {
    co_await WaitRealSeconds(seconds);
    *done = true;
}

TEST_F(TaskRunnerTest, ScaledAndRealWaitsFollowTheirClocks) {
    struct Case {
        double timeScale;
        double seconds;
        int framesScaled;  // frames of 0.1 s until the scaled wait ends
        int framesReal;
    };
    // The scaled wait lasts seconds / (0.1 * timeScale) frames, rounded up: 0.25 s needs 3 frames,
    // and 1 s at half speed needs 20. Added up as doubles, ten steps of 0.1 come to just under
    // 1.0, so comparing a plain running sum with the wait would end it a frame late.
    const Case cases[] = {
        {1.0, 1.0, 10, 10}, {0.5, 1.0, 20, 10},
        {2.0, 1.0, 5, 10},  {1.0, 0.0, 1, 1},  // even a zero wait lasts until the next frame
        {1.0, 0.25, 3, 3},
    };
    for (const Case& c : cases) {
        // A scene per case keeps its time scale and tasks apart from the other cases; only the
        // clock that steps the frames is shared.
        Scene local;
        Runner frames{local, time};
        local.GetClock().SetTimeScale(c.timeScale);
        bool scaledDone = false;
        bool realDone = false;
        local.GetTasks().Start(WaitScaled(c.seconds, &scaledDone));
        local.GetTasks().Start(WaitReal(c.seconds, &realDone));
        int scaledFrames = 0;
        int realFrames = 0;
        // The limit of 40 is twice the longest expected wait, so a wait that never ends leaves its
        // count at 0 and fails below instead of looping forever.
        for (int frame = 1; frame <= 40 && !(scaledDone && realDone); ++frame) {
            frames.RunFrame();
            // Frames are numbered from 1, which leaves 0 free to mean that no end has been
            // recorded yet.
            if (scaledDone && scaledFrames == 0) {
                scaledFrames = frame;
            }
            if (realDone && realFrames == 0) {
                realFrames = frame;
            }
        }
        EXPECT_EQ(scaledFrames, c.framesScaled) << "scale " << c.timeScale << " wait " << c.seconds;
        EXPECT_EQ(realFrames, c.framesReal) << "scale " << c.timeScale << " wait " << c.seconds;
    }
}

TEST_F(TaskRunnerTest, ZeroTimeScalePausesScaledWaitsOnly) {
    scene.GetClock().SetTimeScale(0);
    bool scaledDone = false;
    bool realDone = false;
    Tasks().Start(WaitScaled(0.5, &scaledDone));
    Tasks().Start(WaitReal(0.5, &realDone));
    runner.RunFrames(10);
    EXPECT_FALSE(scaledDone);
    EXPECT_TRUE(realDone);
    scene.GetClock().SetTimeScale(1);
    // The ten frames at scale 0 added nothing to the scaled wait, so all of its 0.5 s remains and
    // takes exactly these five frames.
    runner.RunFrames(5);
    EXPECT_TRUE(scaledDone);
}

Task WaitForFlag(const bool* flag, int* asked, bool* done) {
    // The pointers are captured, not the values behind them, so each call sees what the test has
    // last written to the flag.
    co_await WaitUntil([flag, asked] {
        ++*asked;
        return *flag;
    });
    *done = true;
}

TEST_F(TaskRunnerTest, PredicateIsAskedOncePerFrameFromTheNextFrame) {
    bool flag = true;  // already true: still waits for the next frame
    int asked = 0;
    bool done = false;
    Tasks().Start(WaitForFlag(&flag, &asked, &done));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(done);
    runner.RunFrame();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(done);

    flag = false;
    asked = 0;
    done = false;
    Tasks().Start(WaitForFlag(&flag, &asked, &done));
    runner.RunFrames(3);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(done);
    // Changed between two frames, so the fourth call sees it and the task goes on within that same
    // frame.
    flag = true;
    runner.RunFrame();
    EXPECT_TRUE(done);
    EXPECT_EQ(asked, 4);
}

Task Child(Log* log, int frames) {
    log->push_back("child begins");
    for (int i = 0; i < frames; ++i) {
        co_await NextFrame{};
        log->push_back("child frame");
    }
    log->push_back("child ends");
}

Task Parent(Log* log) {
    log->push_back("parent begins");
    // The child's first step runs inside the parent's, without a frame in between, and the parent
    // goes on in the very step in which the child ends.
    co_await Child(log, 2);
    log->push_back("parent resumes");
    co_await NextFrame{};
    log->push_back("parent ends");
}

TEST_F(TaskRunnerTest, AwaitedTaskRunsInsideItsCallerAndResumesItWhenItEnds) {
    Log log;
    TaskHandle handle = Tasks().Start(Parent(&log));
    EXPECT_EQ(log, (Log{"parent begins", "child begins"}));
    runner.RunFrame();
    EXPECT_EQ(log.back(), "child frame");
    // One frame covers the child's last loop pass, its end and the parent's resumption, up to the
    // parent's own NextFrame.
    runner.RunFrame();
    EXPECT_EQ(log, (Log{"parent begins", "child begins", "child frame", "child frame", "child ends",
                        "parent resumes"}));
    EXPECT_FALSE(handle.Done());
    runner.RunFrame();
    EXPECT_EQ(log.back(), "parent ends");
    EXPECT_TRUE(handle.Done());
}

// The wait equals 1000 frames of 0.1 s, far more than the tests here run, so "never" could only be
// logged if cancelling resumed the body instead of destroying it.
Task HoldAndWait(std::shared_ptr<bool> dropped, Log* log) {
    DropFlag guard(std::move(dropped));
    co_await WaitSeconds(100);
    log->push_back("never");
}

Task ParentOfHolder(std::shared_ptr<bool> parentDropped, std::shared_ptr<bool> childDropped, Log* log) {
    DropFlag guard(std::move(parentDropped));
    co_await HoldAndWait(std::move(childDropped), log);
    log->push_back("never either");
}

TEST_F(TaskRunnerTest, CancellingMidAwaitFreesEveryNestedFrame) {
    auto parentDropped = std::make_shared<bool>(false);
    auto childDropped = std::make_shared<bool>(false);
    Log log;
    TaskHandle handle = Tasks().Start(ParentOfHolder(parentDropped, childDropped, &log));
    runner.RunFrames(2);
    // The task is suspended inside the child here. Both flags are read before another frame runs,
    // so the parent's and the child's frames must be freed within Cancel itself.
    handle.Cancel();
    EXPECT_TRUE(handle.Done());
    EXPECT_TRUE(handle.Cancelled());
    EXPECT_TRUE(*parentDropped);
    EXPECT_TRUE(*childDropped);
    runner.RunFrames(2);
    EXPECT_TRUE(log.empty());
    handle.Cancel();  // a second cancel is harmless
}

// Takes the handle by value, so the coroutine frame keeps its own copy and can still ask how the
// other task ended.
Task WaitForOther(TaskHandle other, Log* log) {
    co_await other;
    log->push_back(other.Cancelled() ? "other cancelled" : "other finished");
}

TEST_F(TaskRunnerTest, WaitingOnAHandleEndsWhenTheOtherTaskFinishesOrIsCancelled) {
    Log log;
    int count = 0;
    TaskHandle counting = Tasks().Start(CountFrames(&count, 2));
    Tasks().Start(WaitForOther(counting, &log));
    auto dropped = std::make_shared<bool>(false);
    TaskHandle holding = Tasks().Start(HoldAndWait(dropped, &log));
    Tasks().Start(WaitForOther(holding, &log));
    runner.RunFrame();
    EXPECT_TRUE(log.empty());
    // The held task ends now, between frames, while the counting task ends only in frame 2. Both
    // waiters resume in that frame, so the log shows the order in which they were started, not the
    // order in which the awaited tasks ended.
    holding.Cancel();
    runner.RunFrames(3);
    EXPECT_EQ(log, (Log{"other finished", "other cancelled"})) << "both resume in frame 2, in start order";

    Log late;
    Tasks().Start(WaitForOther(counting, &late));  // already done: no wait at all
    EXPECT_EQ(late, (Log{"other finished"}));
}

Task Throwing(Log* log) {
    log->push_back("before");
    co_await NextFrame{};
    throw std::runtime_error("broken");
}

Task ParentOfThrowing(Log* log) {
    co_await Throwing(log);
    log->push_back("parent must not resume");
}

TEST_F(TaskRunnerTest, AnExceptionEndsTheWholeTaskAndNothingElse) {
    Log log;
    int count = 0;
    TaskHandle failing = Tasks().Start(ParentOfThrowing(&log));
    // Started after the failing task, so it is resumed after the throw in frame 1. Its count of 3,
    // one from Start and one from each frame, shows that the exception did not cut the pass short.
    TaskHandle healthy = Tasks().Start(CountFrames(&count, 5));
    EXPECT_NO_THROW(runner.RunFrames(2));
    EXPECT_TRUE(failing.Done());
    EXPECT_FALSE(failing.Cancelled());
    EXPECT_EQ(log, (Log{"before"}));
    EXPECT_EQ(count, 3);
}

Task ThrowAtOnce() {
    throw std::runtime_error("first step");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself, before Start had a task to run.
    co_return;
}

TEST_F(TaskRunnerTest, AnExceptionInTheFirstStepEndsTheTaskBeforeStartReturns) {
    TaskHandle handle = Tasks().Start(ThrowAtOnce());
    EXPECT_TRUE(handle.Done());
    EXPECT_EQ(Tasks().RunningCount(), 0U);
}

// Gets a pointer because the handle does not exist until Start returns. The wait before its first
// use gives the test time to assign it.
Task CancelSelf(TaskHandle* self, Log* log) {
    co_await NextFrame{};
    self->Cancel();  // ends this task at its next suspension point
    log->push_back("still in the step");
    co_await NextFrame{};
    log->push_back("never");
}

TEST_F(TaskRunnerTest, ATaskCanCancelItselfSafely) {
    Log log;
    TaskHandle self;
    self = Tasks().Start(CancelSelf(&self, &log));
    runner.RunFrames(3);
    EXPECT_EQ(log, (Log{"still in the step"}));
    EXPECT_TRUE(self.Done());
    EXPECT_EQ(Tasks().RunningCount(), 0U);
}

// Never ends by itself; its frame lives until the runner goes. The tag is taken by value so that
// it lives in the frame, since a reference to the caller's temporary would dangle after the first
// suspension.
Task Tagged(Log* log, std::string tag) {
    for (;;) {
        co_await NextFrame{};
        log->push_back(tag);
    }
}

TEST_F(TaskRunnerTest, TasksResumeInStartOrder) {
    Log log;
    Tasks().Start(Tagged(&log, "a"));
    Tasks().Start(Tagged(&log, "b"));
    Tasks().Start(Tagged(&log, "c"));
    runner.RunFrames(2);
    EXPECT_EQ(log, (Log{"a", "b", "c", "a", "b", "c"}));
}

Task Spawner(TaskRunner* tasks, Log* log) {
    co_await NextFrame{};
    // Start runs the new task at once up to its first NextFrame, which logs nothing. If the pass
    // under way also resumed it, "spawned" would already appear in frame 1.
    tasks->Start(Tagged(log, "spawned"));
    log->push_back("spawner");
}

TEST_F(TaskRunnerTest, ATaskStartedDuringAPassWaitsForTheNextFrame) {
    Log log;
    Tasks().Start(Spawner(&Tasks(), &log));
    runner.RunFrame();
    EXPECT_EQ(log, (Log{"spawner"}));
    runner.RunFrame();
    EXPECT_EQ(log, (Log{"spawner", "spawned"}));
}

TEST_F(TaskRunnerTest, HandlesOutliveTheirRunner) {
    TaskHandle handle;
    auto dropped = std::make_shared<bool>(false);
    Log log;
    {
        Scene local;
        handle = local.GetTasks().Start(HoldAndWait(dropped, &log));
        EXPECT_FALSE(handle.Done());
    }
    // Destroying the scene destroyed its runner and with it the suspended frame, so the guard has
    // fired although the wait was far from over.
    EXPECT_TRUE(*dropped);
    EXPECT_TRUE(handle.Done());
    // The handle has no runner behind it any more, yet it still has to accept a cancel.
    handle.Cancel();
}

}  // namespace
}  // namespace engine
