// The slide menu on the real screen: its slides and the menu button's caption, taps and the back
// key during a slide, the back key's order with the code dialog, the user guide's caption, the
// menu's entries, and the rule that decides whether administrator mode exists.
#include <gmock/gmock.h>

#include "app/dialogs/CodeScreenFixture.h"
#include "app/screen/AppMenu.h"
#include "app/screen/CodeListController.h"
#include "app/ui/SlideMenuScene.h"
#include "engine/core/Screen.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

// Checks the slide menu by taps, back key presses and direct calls, reading the panel's height on
// screen, the button's caption and the menu's shown and tweening flags. An open panel rests at y 0
// and a closed one at y equal to the menu's height, inactive. The caption changes as a slide
// begins, but shown stays true until a closing slide has ended, so the tests look once right after
// the tap and again after settling. A second, parameterised suite runs one body over a table of
// configurations to pin down when administrator mode exists.
class SlideMenuTest : public CodeScreenFixture {
protected:
    engine::GameObject& Panel() { return *Menu().slidePanel; }
    float PanelY() { return Panel().GetTransform().LocalPosition().y; }
    // The distance the panel travels: the menu's measured height must equal it, or a closed panel
    // would not rest exactly one screen area away.
    float AreaHeight() { return Menu().screenArea->GetTransform().WorldRect().height; }
    // The entries' view and its last entry exist, and QUIT reaches past the view's bottom.
    static ::testing::AssertionResult QuitCutOffAtFirst(const engine::GameObject* view,
                                                        const engine::GameObject* quit) {
        // Callers assert on this result before they dereference the two pointers, so a missing
        // object ends the test here instead of crashing it later.
        if (view == nullptr || quit == nullptr) {
            return ::testing::AssertionFailure() << "no entries view or no QUIT";
        }
        // Pixel y grows downwards, so a larger bottom is lower. With the view ending at 1800, a
        // QUIT ending at 1900 is cut off, while one ending at 1800 is already whole and fails the
        // check.
        if (engine::PlacementOf(*quit).rect.Bottom() <= engine::PlacementOf(*view).rect.Bottom()) {
            return ::testing::AssertionFailure() << "QUIT is whole before any scroll";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SlideMenuTest, SlidesDownAndUpWithTheCaptionNamingTheNextTap) {
    LaunchWithCodes();
    EXPECT_EQ(MenuCaption(), "MENU");
    EXPECT_FALSE(Panel().ActiveSelf());
    EXPECT_FALSE(Menu().shown);
    EXPECT_GT(Menu().height, 1000);
    EXPECT_FLOAT_EQ(Menu().height, AreaHeight());
    EXPECT_FLOAT_EQ(PanelY(), Menu().height);

    ASSERT_TRUE(Tap("MENU"));
    EXPECT_EQ(MenuCaption(), "CLOSE");
    EXPECT_TRUE(Menu().shown);
    EXPECT_TRUE(Menu().tweening);
    EXPECT_TRUE(Panel().ActiveSelf());
    // Straight after the tap the panel is still on its way, which tells a slide from a jump.
    EXPECT_GT(PanelY(), 0);
    Settle();
    EXPECT_FALSE(Menu().tweening);
    EXPECT_FLOAT_EQ(PanelY(), 0);
    EXPECT_NE(FindButton("CONTACT SUPPORT"), nullptr);

    ASSERT_TRUE(Tap("CLOSE"));
    EXPECT_EQ(MenuCaption(), "MENU");
    EXPECT_TRUE(Menu().shown);  // until the panel is out of sight
    EXPECT_TRUE(Menu().tweening);
    Settle();
    EXPECT_FALSE(Menu().shown);
    EXPECT_FALSE(Menu().tweening);
    EXPECT_FALSE(Panel().ActiveSelf());
    EXPECT_FLOAT_EQ(PanelY(), Menu().height);
    EXPECT_EQ(FindButton("CONTACT SUPPORT"), nullptr);
}

TEST_F(SlideMenuTest, TapsAndTheBackKeyDuringASlideAreIgnored) {
    LaunchWithCodes();
    ASSERT_TRUE(Tap("MENU"));
    ASSERT_TRUE(Menu().tweening);
    // The tap finds the button under its new caption, but the menu drops it while tweening, so the
    // caption stays CLOSE and the panel goes on opening.
    ASSERT_TRUE(Tap("CLOSE"));
    PressBack();
    EXPECT_EQ(MenuCaption(), "CLOSE");
    Settle();
    EXPECT_TRUE(Menu().shown);
    EXPECT_FLOAT_EQ(PanelY(), 0);
    // The back key is swallowed during the slide. It must not fall through to the next thing it
    // would do, which with nothing open is to quit.
    EXPECT_FALSE(app->QuitRequested());

    ASSERT_TRUE(Tap("CLOSE"));
    ASSERT_TRUE(Menu().tweening);
    ASSERT_TRUE(Tap("MENU"));
    PressBack();
    // A direct call is refused during the closing slide just as a tap is; otherwise the menu would
    // be shown again after settling.
    Menu().Show();
    EXPECT_EQ(MenuCaption(), "MENU");
    Settle();
    EXPECT_FALSE(Menu().shown);
    EXPECT_FALSE(Panel().ActiveSelf());
    EXPECT_FALSE(app->QuitRequested());
}

TEST_F(SlideMenuTest, TheBackKeyClosesTheMenuBeforeTheCodeDialog) {
    LaunchWithCodes();
    OpenDialog(kCodeA);
    // Opened by a direct call while the dialog stays open, so that both are up when the back key
    // is pressed.
    Menu().Show();
    Settle();
    ASSERT_TRUE(DialogOpen());

    PressBack();
    Settle();
    EXPECT_FALSE(Menu().shown);
    EXPECT_TRUE(DialogOpen());

    PressBack();
    Settle();
    EXPECT_FALSE(DialogOpen());
    EXPECT_FALSE(app->QuitRequested());

    // Each press undoes one layer: the first closes the menu, the second the dialog, and only the
    // third, with nothing left open, asks to quit.
    PressBack();
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(SlideMenuTest, OpeningClosesTheUserGuideAndClosingOverItSaysCloseGuide) {
    LaunchWithCodes();
    engine::GameObject& guide = *Controller().Screen().userGuideScrollView;
    guide.SetActive(true);
    // Sets by hand the state in which the guide replaces the list. Opening the menu has to reverse
    // both halves, or the list would stay hidden once the guide is gone.
    Controller().Screen().shiftCodesScrollContent->SetActive(false);
    OpenMenu();
    EXPECT_FALSE(guide.ActiveSelf());
    EXPECT_TRUE(Controller().Screen().shiftCodesScrollContent->ActiveSelf());

    ASSERT_TRUE(Tap("CLOSE"));
    Settle();
    EXPECT_EQ(MenuCaption(), "MENU");

    OpenMenu();
    guide.SetActive(true);  // the guide came up while the menu was open
    ASSERT_TRUE(Tap("CLOSE"));
    // During the slide the caption is the plain one; the guide shows in it only after the panel
    // has gone.
    EXPECT_EQ(MenuCaption(), "MENU");
    Settle();
    EXPECT_EQ(MenuCaption(), "CLOSE GUIDE");
}

TEST_F(SlideMenuTest, EverySlideMeasuresTheScreenAgain) {
    LaunchWithCodes();
    CanvasFollowsTheScreen();
    OpenMenu();
    const float before = Menu().height;
    // The screen grows while the menu is open, after the opening slide has measured it. If closing
    // reused the old height, the panel would stop 480 units short of its resting place.
    app->GetScene().GetServices().Get<engine::Screen>().SetSize(1080, 2400);
    ASSERT_TRUE(Tap("CLOSE"));
    Settle();
    EXPECT_FLOAT_EQ(Menu().height, before + 480);
    EXPECT_FLOAT_EQ(PanelY(), before + 480);
}

// One menu entry with the exact address its tap must hand to the opener, and whether the app is
// asked to quit.
struct EntryCase {
    const char* caption;
    std::string opened;  // empty: nothing is opened
    bool quits;
};

TEST_F(SlideMenuTest, EntriesOpenTheirPages) {
    LaunchWithCodes();
    // The expected addresses come from the same options the app was launched with, so changed
    // settings do not break the test.
    const AppManagerSettings& s = options.environment.settings.appManager;
    // QUIT has to stay last: the quit request is not cleared between entries, so any entry after
    // it would find it already set. The support address is built by the app's own function, so
    // this case checks that the entry uses it, not how the mail is worded.
    const std::vector<EntryCase> cases = {
        {"USER GUIDE", s.userGuideUrl, false},
        {"SHiFT REDEEM SITE", s.redemptionUrl, false},
        {"STORE PAGE", s.freePlayStoreUrl, false},
        {"GO AD-FREE", s.paidPlayStoreUrl, false},
        {"CONTACT SUPPORT", AppMenu::SupportMailAddress(s.contactEmail, KEYFINCH_VERSION), false},
        {"QUIT", "", true},
    };
    // Opened once for all entries, so a tap that closed the menu would make the next one fail.
    OpenMenu();
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::size_t before = opener.Opened().size();
        ASSERT_TRUE(Tap(c.caption));
        if (c.opened.empty()) {
            EXPECT_EQ(opener.Opened().size(), before);
        } else {
            ASSERT_EQ(opener.Opened().size(), before + 1);
            EXPECT_EQ(opener.Opened().back(), c.opened);
        }
        EXPECT_EQ(app->QuitRequested(), c.quits);
    }
    // Every entry shows now.
    for (const char* slot : {slide_menu_paths::kAlertsSwitchSlot, slide_menu_paths::kAlertCreditSlot}) {
        engine::GameObject* object = app->GetScene().Find(slot);
        ASSERT_NE(object, nullptr) << slot;
        EXPECT_TRUE(object->ActiveInHierarchy()) << slot;
    }
}

// Below the header the menu keeps the advert banner's strip and, in an administrator's
// installation, the administrator button; the entries scroll in what is left, so a drag brings the
// last one wholly into view without a tap on anything, and the next opening starts at the top.
TEST_F(SlideMenuTest, TheEntriesScrollAboveTheAdministratorButton) {
    // The key is one part of what makes the administrator button available; the account is the
    // other. It is set before the launch, which starts the app from these options.
    options.environment.config.pushServerKey = "server-key";
    LaunchWithCodes();
    OpenMenu();
    engine::GameObject* view = app->GetScene().Find(slide_menu_paths::kEntriesView);
    engine::GameObject* quit = app->GetScene().Find(std::string(slide_menu_paths::kEntries) + "/QuitButton");
    ASSERT_TRUE(QuitCutOffAtFirst(view, quit));
    const auto rect = [](const engine::GameObject& object) { return engine::PlacementOf(object).rect; };
    // The view may touch the button's top edge but not reach below it, so no entry lies under the
    // button.
    ASSERT_LE(rect(*view).Bottom(), rect(*Menu().adminButton).y);

    const std::size_t opened = opener.Opened().size();
    ASSERT_TRUE(Step("drag 0 -400"));
    Settle();
    // Half a pixel is allowed for rounding. The check on the top edge that follows makes sure the
    // drag did not carry QUIT out past the top of the view.
    EXPECT_LE(rect(*quit).Bottom(), rect(*view).Bottom() + 0.5F);
    EXPECT_GE(rect(*quit).y, rect(*view).y);
    EXPECT_EQ(opener.Opened().size(), opened);
    EXPECT_FALSE(app->QuitRequested());

    // Opened again, the menu starts from its top.
    ASSERT_TRUE(Tap("CLOSE"));
    Settle();
    OpenMenu();
    // QUIT is cut off once more, which shows that the earlier scroll position was dropped.
    EXPECT_GT(rect(*quit).Bottom(), rect(*view).Bottom());
    ASSERT_TRUE(Step("drag 0 -400"));
    Settle();
    ASSERT_TRUE(Tap("QUIT"));
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(SlideMenuTest, TheMouseWheelScrollsTheEntriesUntilQuitIsWhole) {
    LaunchWithCodes();
    OpenMenu();
    engine::GameObject* view = app->GetScene().Find(slide_menu_paths::kEntriesView);
    engine::GameObject* quit = app->GetScene().Find(std::string(slide_menu_paths::kEntries) + "/QuitButton");
    ASSERT_TRUE(QuitCutOffAtFirst(view, quit));
    const auto rect = [](const engine::GameObject& object) { return engine::PlacementOf(object).rect; };

    // Notches over the entries, the way the window reports them (towards the user: down).
    const engine::PixelRect entries = rect(*view);
    // One notch is queued per frame, so each is handled as a separate event, as with a real wheel.
    for (int notch = 0; notch < 6; ++notch) {
        engine::BackendEvent wheel;
        wheel.kind = engine::BackendEventKind::Wheel;
        // The pointer is placed at the middle of the entries' view, so the notches are aimed at
        // the entries.
        wheel.position = {entries.x + entries.w / 2, entries.y + entries.h / 2};
        wheel.wheel = -1;
        backend->Queue(wheel);
        Frames(1);
    }
    Settle();
    EXPECT_LE(rect(*quit).Bottom(), rect(*view).Bottom() + 0.5F);
    // After all six notches QUIT must still be inside the view, so scrolling may not run past the
    // end of the list.
    EXPECT_GE(rect(*quit).y, rect(*view).y);
    ASSERT_TRUE(Tap("QUIT"));
    EXPECT_TRUE(app->QuitRequested());
}

TEST_F(SlideMenuTest, CaptionStatesOutsideTheEnumerationLeaveTheCaption) {
    LaunchWithCodes();
    ToggleButtonText& caption = *Controller().Screen().toggleButtonText;
    caption.SetMenuState(MenuButtonState::HIDE_USER_GUIDE);
    EXPECT_EQ(MenuCaption(), "CLOSE GUIDE");
    // The value 3 matches none of the three states set in this test. The caption was first moved
    // to CLOSE GUIDE, so a fall back to MENU or CLOSE would be noticed.
    caption.SetMenuState(static_cast<MenuButtonState>(3));
    EXPECT_EQ(MenuCaption(), "CLOSE GUIDE");
    caption.SetMenuState(MenuButtonState::HIDE_MENU);
    EXPECT_EQ(MenuCaption(), "CLOSE");
    caption.SetMenuState(MenuButtonState::SHOW_MENU);
    EXPECT_EQ(MenuCaption(), "MENU");
}

// The administrator rule: the installation's configuration and the scene's adminMode setting
// decide whether the button shows, what it says, and what two presses do.
struct AdminCase {
    // Becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* pushServerKey;
    const char* apiUsername;
    const char* apiPassword;
    // The mode asked for at the start; it has an effect only where administrator mode is
    // available.
    bool adminSetting;
    // The expected answer: true only when the key, the user name and the password are all given. A
    // key made of spaces counts as none.
    bool available;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AdminCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const AdminCase& c, std::ostream* out) {
    *out << c.name;
}

class AdminModeTest : public CodeScreenFixture, public ::testing::WithParamInterface<AdminCase> {};

TEST_P(AdminModeTest, ButtonCaptionsAndModeFollowTheConfiguration) {
    const AdminCase& c = GetParam();
    ServeCodes(CodesData());
    // The whole configuration is in place before Launch, because the app starts from these
    // options.
    options.environment.config.pushServerKey = c.pushServerKey;
    options.environment.config.apiUsername = c.apiUsername;
    options.environment.config.apiPassword = c.apiPassword;
    options.environment.settings.appManager.adminMode = c.adminSetting;
    WriteReturningUserSave();
    Launch();
    Settle();

    SlideMenu& menu = Menu();
    EXPECT_EQ(menu.AdminAvailable(), c.available);
    // The setting alone is not enough: with no key and no account, adminMode true still starts in
    // user mode.
    EXPECT_EQ(Controller().List().InAdminMode(), c.available && c.adminSetting);
    EXPECT_EQ(menu.adminButton->ActiveSelf(), c.available);
    OpenMenu();
    if (!c.available) {
        EXPECT_EQ(FindButton("ADMIN MODE"), nullptr);
        EXPECT_EQ(FindButton("USER MODE"), nullptr);
        const std::size_t fetches = RequestsTo("GET", "/codes");
        // There is no visible button to tap, so the handler is called directly: the rule must hold
        // in the handler as well as in what is shown.
        menu.AdminButtonPressed();
        EXPECT_FALSE(Controller().List().InAdminMode());
        // A fetch would take some frames to reach the service, so time passes before the count is
        // compared.
        Frames(30);
        EXPECT_EQ(RequestsTo("GET", "/codes"), fetches);
        return;
    }

    // The caption names the mode the next press switches to; each press fetches the list again.
    bool mode = c.adminSetting;
    // Two presses lead back to the start. From administrator mode the caption is USER MODE, the
    // first press gives user mode and ADMIN MODE, and the second restores both.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        const char* caption = mode ? "USER MODE" : "ADMIN MODE";
        EXPECT_EQ(menu.adminButtonText->Text(), caption);
        const std::size_t fetches = RequestsTo("GET", "/codes");
        ASSERT_TRUE(Tap(caption));
        mode = !mode;
        EXPECT_EQ(Controller().List().InAdminMode(), mode);
        EXPECT_EQ(menu.adminButtonText->Text(), mode ? "USER MODE" : "ADMIN MODE");
        // The request arrives some frames after the tap. Waiting for it here also keeps it out of
        // the count that the next press starts from.
        EXPECT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == fetches + 1; }));
    }
    EXPECT_EQ(Controller().List().InAdminMode(), c.adminSetting);
}

// The first two cases give everything and differ only in the starting mode; the other six lack or
// blank at least one part, so the button must be absent.
INSTANTIATE_TEST_SUITE_P(
    Configurations, AdminModeTest,
    ::testing::Values(AdminCase{"KeyAndAccountUserModeAtStart", "push-key", "admin", "secret", false, true},
                      AdminCase{"KeyAndAccountAdminModeAtStart", "push-key", "admin", "secret", true, true},
                      AdminCase{"NothingUserModeAtStart", "", "", "", false, false},
                      AdminCase{"NothingAdminModeAtStart", "", "", "", true, false},
                      AdminCase{"KeyWithoutAccount", "push-key", "", "", true, false},
                      AdminCase{"AccountWithoutKey", "", "admin", "secret", true, false},
                      AdminCase{"KeyAndNameWithoutPassword", "push-key", "admin", "", true, false},
                      AdminCase{"BlankKey", "  ", "admin", "secret", true, false}),
    [](const ::testing::TestParamInfo<AdminCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kftest
