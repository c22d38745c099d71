/*
 * Checks that a ToggleSwitch keeps its two child objects and its reported state in step, and when
 * it raises events. The fixture builds a switch in a small scene and its listeners write into one
 * shared list, so the tests can compare the order of events across all three signals.
 */
#include "app/screen/ToggleSwitch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Scene.h"

namespace kf {
namespace {

class ToggleSwitchTest : public testing::Test {
protected:
    ToggleSwitchTest() {
        engine::GameObject& object = scene.CreateObject("Switch");
        toggle = &object.AddComponent<ToggleSwitch>();
        toggle->disabledSwitch = &object.CreateChild("Off");
        toggle->enabledSwitch = &object.CreateChild("On");
        toggle->onSwitchOn.AddListener([this] { events.push_back("on"); });
        toggle->onSwitchOff.AddListener([this] { events.push_back("off"); });
        toggle->onSwitchToggled.AddListener([this] { events.push_back("toggled"); });
    }

    bool ShowsOn() const {
        // Tests both children, so a state with both looks visible, or neither, counts as neither
        // on nor off.
        return toggle->enabledSwitch->ActiveSelf() && !toggle->disabledSwitch->ActiveSelf();
    }
    bool ShowsOff() const {
        return !toggle->enabledSwitch->ActiveSelf() && toggle->disabledSwitch->ActiveSelf();
    }

    engine::Scene scene;
    ToggleSwitch* toggle = nullptr;
    std::vector<std::string> events;
};

TEST_F(ToggleSwitchTest, InitSetsTheLookWithoutEvents) {
    toggle->InitOn();
    EXPECT_TRUE(ShowsOn());
    EXPECT_TRUE(toggle->IsEnabled());
    toggle->InitOff();
    EXPECT_TRUE(ShowsOff());
    EXPECT_FALSE(toggle->IsEnabled());
    EXPECT_TRUE(events.empty());
}

TEST_F(ToggleSwitchTest, ToggleFlipsTheLookAndFiresItsEvents) {
    toggle->InitOff();
    toggle->Toggle();
    EXPECT_TRUE(ShowsOn());
    EXPECT_TRUE(toggle->IsEnabled());
    toggle->Toggle();
    EXPECT_TRUE(ShowsOff());
    EXPECT_FALSE(toggle->IsEnabled());
    // The event for the new state comes before the general one, at both flips.
    EXPECT_EQ(events, (std::vector<std::string>{"on", "toggled", "off", "toggled"}));
}

TEST_F(ToggleSwitchTest, ToggleInsideAHiddenParentFollowsItsOwnLook) {
    toggle->InitOff();
    toggle->GetGameObject().SetActive(false);  // a closed menu around the switch
    toggle->Toggle();
    // Inside an inactive parent no child is active in the hierarchy, so the state has to come from
    // the child's own flag.
    EXPECT_TRUE(toggle->IsEnabled());
    EXPECT_EQ(events, (std::vector<std::string>{"on", "toggled"}));
}

}  // namespace
}  // namespace kf
