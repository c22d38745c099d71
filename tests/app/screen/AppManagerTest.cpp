// The controller as the scene builder makes it: one part per job on the controller's object, the
// owner naming exactly those, a reload making them anew, and the stand-alone push listeners placed
// beside them, started only once the user has agreed to the terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/alerts/CheckPlayServices.h"
#include "app/alerts/FirebaseManager.h"
#include "app/screen/AppFixture.h"
#include "app/screen/ClickSound.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

class AppManagerTest : public AppFixture {
protected:
    // The one component of type T in the scene (active or not), or null when there is none or
    // more than one.
    template <typename T>
    T* OnlyOne() {
        const auto found = app->GetScene().FindComponents<T>(engine::Include::Inactive);
        EXPECT_EQ(found.size(), 1u) << typeid(T).name();
        return found.size() == 1 ? found.front() : nullptr;
    }
    // Each part is the scene's only one of its kind, on the controller's object, and the one the
    // owner names.
    void ExpectOnePartPerJob() {
        AppManager& owner = Controller();
        const engine::GameObject* object = &owner.GetGameObject();
        const auto check = [&](auto* part, const void* named, const char* job) {
            ASSERT_NE(part, nullptr) << job;
            EXPECT_EQ(&part->GetGameObject(), object) << job;
            EXPECT_EQ(static_cast<const void*>(part), named) << job;
        };
        check(OnlyOne<AppManager>(), &owner, "owner");
        check(OnlyOne<StartUp>(), &owner.Life(), "start-up");
        check(OnlyOne<SaveKeeper>(), &owner.Saves(), "save file");
        check(OnlyOne<CodeListController>(), &owner.List(), "code list");
        check(OnlyOne<PushAlerts>(), &owner.Push(), "push alerts");
        check(OnlyOne<AlertCredits>(), &owner.Credits(), "alert credits");
        check(OnlyOne<AppMenu>(), &owner.Menu(), "menu");
        check(OnlyOne<AlertDialogs>(), &owner.Dialogs(), "dialogs");
        check(OnlyOne<ClickSound>(), OnlyOne<ClickSound>(), "click");
    }
    engine::GameObject* PushListeners() { return Controller().Screen().pushListeners; }
    long LinesStartingWith(const std::string& prefix) {
        const auto& lines = app->GetLog().Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
};

TEST_F(AppManagerTest, EachJobIsOnePartOfTheControllerAlsoAfterAReload) {
    ServeCodes();
    Launch();
    Settle();
    ExpectOnePartPerJob();
    const engine::Ref<StartUp> firstStartUp(Controller().Life());
    const engine::Ref<CodeListController> firstList(Controller().List());

    ASSERT_TRUE(Tap("Accept"));
    Settle();
    ASSERT_TRUE(Tap("I UNDERSTAND"));
    Frames(2);
    EXPECT_FALSE(firstStartUp) << "the reload keeps no part of the old screen";
    EXPECT_FALSE(firstList);
    ExpectOnePartPerJob();
    // The new parts work together: the list is fetched with consent and shown.
    EXPECT_TRUE(FramesUntil([&] {
        return RequestsTo("GET", "/codes") == 1 && !Controller().Screen().loadingPanel->ActiveSelf();
    }));
}

TEST_F(AppManagerTest, ThePushListenersAreInTheSceneAndStartOnlyWithConsent) {
    options.environment.config.brokerUrl = "mqtt://127.0.0.1:9";  // the check passes; nothing connects
    ServeCodes();
    Launch();
    Settle();
    ASSERT_NE(PushListeners(), nullptr);
    auto* check = OnlyOne<CheckPlayServices>();
    auto* listener = OnlyOne<FirebaseManager>();
    ASSERT_NE(check, nullptr);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(&check->GetGameObject(), PushListeners());
    EXPECT_EQ(&listener->GetGameObject(), PushListeners());
    EXPECT_EQ(PushListeners()->GetParent(), &Controller().GetGameObject());
    // Before consent nothing of the push client runs.
    EXPECT_FALSE(PushListeners()->ActiveSelf());
    EXPECT_FALSE(listener->firebaseReady);
    EXPECT_FALSE(Controller().Push().firebaseReady);

    ASSERT_TRUE(Tap("Accept"));
    Settle();
    ASSERT_TRUE(Tap("I UNDERSTAND"));
    ASSERT_TRUE(FramesUntil([&] { return !Controller().Push().Token().empty(); }));
    listener = OnlyOne<FirebaseManager>();
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(PushListeners()->ActiveSelf());
    ASSERT_TRUE(FramesUntil([&] { return listener->token == Controller().Push().Token(); }));
    EXPECT_TRUE(listener->firebaseReady);
    EXPECT_TRUE(Logged("Received Registration Token: " + listener->token));
}

TEST_F(AppManagerTest, WithoutABrokerEveryListenerSaysWhyOnce) {
    // No broker address: the check fails, and the controller and both listeners say so once each.
    WriteConsentedSave();
    ServeCodes();
    Launch();
    ASSERT_TRUE(FramesUntil([&] { return Controller().Push().Unavailable(); }));
    Wait(1);
    EXPECT_TRUE(PushListeners()->ActiveSelf());
    EXPECT_EQ(LinesStartingWith("Could not resolve all Firebase dependencies: "), 3);
    EXPECT_FALSE(OnlyOne<FirebaseManager>()->firebaseReady);
    EXPECT_EQ(Controller().Screen().alertsStatusText->Text(), "OFF!");
}

}  // namespace
}  // namespace kftest
