/*
 * Runs short text scripts through a ScriptDriver against a real scene, frame loop and headless
 * backend, and checks what they do to the scene, what they print and how they fail. The fixture
 * builds a panel with labels, an input field and two buttons, then puts the driver on top of the
 * loop. Run feeds a script in as a stream named steps.txt, which is the name that error messages
 * carry. Effects are read back from the click counter, the recorder's events, the field's text,
 * the scene clock and the output stream. The output and the scene's state carry over from one Run
 * to the next within a test.
 */
#include "engine/ui/ScriptDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/TextClipboard.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

// Notes what reaches it: focus changes, the back key, link clicks on its label.
class Recorder : public Component, public PointerHandler {
public:
    std::vector<std::string> events;
    void OnPointerClick(const PointerEvent& event) override {
        // The label is looked up on the recorder's own object, so a Recorder must sit beside a
        // Label. A click beside the link yields no id and is not noted.
        if (auto id = GetComponent<Label>()->LinkAt(event.position)) {
            events.push_back("link " + *id);
        }
    }

protected:
    void Update() override {
        // Polled once per frame. The test that sends one back step expects exactly one entry, so a
        // press must be seen in a single frame only.
        if (Service<Input>().BackWentDown()) {
            events.push_back("back");
        }
    }
    void OnApplicationFocus(bool hasFocus) override { events.push_back(hasFocus ? "focus" : "no focus"); }
};

class ScriptDriverTest : public UiTest {
protected:
    void SetUp() override {
        // The base part goes first, because the scene helpers used below come from it.
        UiTest::SetUp();
        GameObject& panel = Box("Panel", 90, 400, 900, 1200);
        panel.AddComponent<Image>(colors::White, 40);
        AddLabel(Box("Title", panel, 40, 1000, 820, 120), "Welcome!", 60);
        GameObject& body = Box("Body", panel, 40, 600, 820, 300);
        AddLabel(body, "Read the <link=\"Terms\">Terms</link>\nand \"more\"");
        recorder_ = &body.AddComponent<Recorder>();
        GameObject& field = Box("Field", panel, 40, 400, 820, 120);
        field.AddComponent<Image>(colors::White);
        field_ = &field.AddComponent<InputField>();
        // The text and the placeholder are two labels filling the same field; a script can tap the
        // field by either one.
        field_->SetTextComponent(&AddLabel(Fill("Text", field), ""));
        field_->SetPlaceholder(&AddLabel(Fill("Placeholder", field), "Name"));
        GameObject& ok = Box("OK", panel, 250, 60, 400, 130);
        ok.AddComponent<Image>(colors::Black);
        // The listener captures the fixture, so the counter belongs to the running test. Only this
        // button counts clicks.
        ok.AddComponent<Button>().onClick.AddListener([this] { ++clicks_; });
        AddLabel(Fill("Text", ok), "OK");
        GameObject& off = Box("Later", panel, 250, 220, 400, 130);
        off.AddComponent<Image>(colors::Black);
        // Stays visible but disabled, for the dump's "(disabled)" mark and for a tap that has no
        // effect.
        off.AddComponent<Button>().SetInteractable(false);
        AddLabel(Fill("Text", off), "Later");

        auto backend = HeadlessBackend::Create({{540, 960}, "test"});
        // A fatal failure here leaves SetUp early, and GoogleTest then skips the test body, so the
        // tests need not check the pointers below.
        ASSERT_TRUE(backend.ok()) << backend.error();
        backend_ = std::move(backend).value();
        // The loop is built on the backend and the driver on the loop, so they have to be created
        // in this order.
        loop_ = std::make_unique<FrameLoop>(*backend_, scene_, clock_,
                                            FrameLoopSettings{colors::Black, DrawPolicy::OnRequest});
        driver_ = std::make_unique<ScriptDriver>(*loop_, out_);
    }
    common::Status Run(const std::string& script) {
        std::istringstream in(script);
        return driver_->Run(in, "steps.txt");
    }

    // The recorder and the field are owned by the scene; these are plain pointers into it.
    Recorder* recorder_ = nullptr;
    InputField* field_ = nullptr;
    int clicks_ = 0;
    // Members are destroyed in reverse order: the driver goes before the output stream and the
    // loop it was given, and the loop before the backend. Keep that order when adding members.
    std::unique_ptr<HeadlessBackend> backend_;
    std::unique_ptr<FrameLoop> loop_;
    std::ostringstream out_;
    std::unique_ptr<ScriptDriver> driver_;
};

TEST_F(ScriptDriverTest, DumpPrintsTheVisibleElementsAndTheHostsLines) {
    driver_->SetDumpHook([](std::ostream& out) { out << "opened: https://example.org\n"; });
    // The comment and the blank line are skipped without an error. In the output a line break and
    // quotes inside a label come out escaped, so each element stays on one line, and the texts of
    // the buttons and the field appear in their own entries rather than as extra labels.
    ASSERT_TRUE(Run("# a comment\n\nframes 1\ndump\n").ok());
    EXPECT_EQ(out_.str(),
              "Label \"Welcome!\"\n"
              "Label \"Read the Terms\\nand \\\"more\\\"\" links: Terms\n"
              "InputField \"\" placeholder \"Name\"\n"
              "Button \"OK\"\n"
              "Button \"Later\" (disabled)\n"
              "opened: https://example.org\n");
}

// Shows "Ready" in its label once `frames` frames have run, as a list shows once its reply is in.
class ShowsLater : public Component {
public:
    int frames = 0;

protected:
    void Update() override {
        // The text appears in the update that brings the counter to exactly 0: with 40 it is the
        // 40th. Left at 0, the counter goes straight to -1 and the text does not appear.
        if (--frames == 0) {
            GetComponent<Label>()->SetText("Ready");
        }
    }
};

TEST_F(ScriptDriverTest, UntilRunsFramesTillALabelInViewShowsTheText) {
    GameObject& hidden = Box("Hidden", 0, 0, 200, 100);
    AddLabel(hidden, "Ready");
    hidden.SetActive(false);  // not in view: does not count
    GameObject& later = Box("Later", 0, 0, 400, 100);
    AddLabel(later, "");
    ShowsLater& shows = later.AddComponent<ShowsLater>();
    shows.frames = 40;
    ASSERT_TRUE(Run("until Ready").ok());
    // One frame too many would leave -1 here. Had the inactive label counted, the step would have
    // ended early, with the counter still above 0.
    EXPECT_EQ(shows.frames, 0);  // it stopped at the frame that showed it
    // A short limit, so that waiting for a text that does not come fails quickly.
    driver_->SetUntilLimit(std::chrono::milliseconds(100));
    const common::Status never = Run("until Nowhere");
    ASSERT_FALSE(never.ok());
    EXPECT_NE(never.error().find("not shown"), std::string::npos) << never.error();
    const common::Status empty = Run("until");
    ASSERT_FALSE(empty.ok());
    EXPECT_NE(empty.error().find("expected the text"), std::string::npos) << empty.error();
}

TEST_F(ScriptDriverTest, TapClicksTheElementShowingTheText) {
    // Tapping the disabled button is no script error: the step succeeds and the count stays at the
    // two taps on OK.
    ASSERT_TRUE(Run("tap OK\ntap OK\ntap Later\n").ok());
    EXPECT_EQ(clicks_, 2);
}

TEST_F(ScriptDriverTest, TapLinkReachesTheLabelsHandler) {
    // The tap travels as an ordinary pointer click to the recorder, which asks the label for the
    // link at that position, so this also checks that the driver aims at the link itself.
    ASSERT_TRUE(Run("tap link:Terms\n").ok());
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"link Terms"}));
    common::Status missing = Run("tap link:Privacy\n");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "steps.txt:1: tap link:Privacy: no visible label has that link");
}

TEST_F(ScriptDriverTest, TypeGoesIntoTheFocusedField) {
    common::Status unfocused = Run("type Ann\n");
    ASSERT_FALSE(unfocused.ok());
    EXPECT_EQ(unfocused.error(), "steps.txt:1: type: no input field has the focus (tap one first)");
    // The two spaces must survive, since the rest of the line is typed as it stands. Backspace
    // then takes the last letter, turning "Ann  Lee" into "Ann  Le".
    ASSERT_TRUE(Run("tap Name\ntype Ann  Lee\nkey backspace\ndump\n").ok());
    EXPECT_EQ(field_->Text(), "Ann  Le");
    EXPECT_NE(out_.str().find("InputField \"Ann  Le\" (focused)\n"), std::string::npos) << out_.str();
}

TEST_F(ScriptDriverTest, KeysEditAndAFieldIsTappedByItsTextOrPlaceholder) {
    std::string clipboard;
    // Both functions work on the local string by reference, which takes the place of the system
    // clipboard and lets the test read what was cut.
    TextClipboard hook{[&] { return clipboard; }, [&](const std::string& text) { clipboard = text; }};
    scene_.GetServices().Provide(hook);
    // Left puts the caret before the "o", shift+home selects "héll" and ctrl+x cuts it, leaving
    // "o". End and ctrl+v then append it, which gives "ohéll", and enter gives up the focus.
    ASSERT_TRUE(Run("tap Name\ntype héllo\nkey left\nkey shift+home\nkey ctrl+x\nkey end\nkey ctrl+v\n"
                    "key enter\n")
                    .ok());
    EXPECT_EQ(field_->Text(), "ohéll");
    EXPECT_EQ(clipboard, "héll");
    EXPECT_FALSE(field_->IsFocused());
    ASSERT_TRUE(Run("tap ohéll\n").ok());  // by its text
    EXPECT_TRUE(field_->IsFocused());
    ASSERT_TRUE(
        Run("key enter\ntap Name\nkey ctrl+a\nkey delete\n").ok());  // by its placeholder, though hidden
    EXPECT_EQ(field_->Text(), "");
}

TEST_F(ScriptDriverTest, WaitRunsFramesForThatLong) {
    ASSERT_TRUE(Run("frames 2\nwait 1.5\nwait 0\n").ok());
    // At 60 frames a second, 1.5 seconds are 90 frames; with the 2 before them that makes 92, and
    // a wait of 0 adds none. The count also shows that the fixture itself runs no frames.
    EXPECT_EQ(scene_.GetClock().FrameCount(), 92);
    EXPECT_NEAR(scene_.GetClock().UnscaledTime(), 92.0 / 60.0, 1e-9);
}

TEST_F(ScriptDriverTest, FocusAndBackReachTheScene) {
    ASSERT_TRUE(Run("focus lost\nfocus gained\nback\n").ok());
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"no focus", "focus", "back"}));
}

TEST_F(ScriptDriverTest, ScreenshotWritesAPng) {
    auto path =
        std::filesystem::temp_directory_path() / ("keyfinch-script-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(Run("screenshot " + path.string() + "\n").ok());
    // Checks only that a file of plausible size was written, not what the picture shows.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::filesystem::remove(path);
    EXPECT_FALSE(Run("screenshot /nonexistent-dir/x.png\n").ok());
}

// One script and the complete error text it must produce, line number included.
struct BadStep {
    std::string script;
    std::string error;
};

// The fixture is already a GoogleTest class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ScriptDriverErrors : public ScriptDriverTest, public ::testing::WithParamInterface<BadStep> {};

TEST_P(ScriptDriverErrors, StopAtTheLineWithAClearMessage) {
    common::Status status = Run(GetParam().script);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptDriverErrors,
    ::testing::Values(
        BadStep{"frames 1\n\njump 3\ntap OK\n", "steps.txt:3: unknown step 'jump 3'"},
        BadStep{"tap Cancel\n",
                "steps.txt:1: tap \"Cancel\": nothing on the screen that takes taps shows that text"},
        BadStep{"frames -1\n", "steps.txt:1: frames: expected a whole number of frames, got '-1'"},
        BadStep{"wait soon\n", "steps.txt:1: wait: expected seconds, got 'soon'"},
        BadStep{"drag 10\n", "steps.txt:1: drag: expected DX DY in pixels, got '10'"},
        BadStep{
            "key space\n",
            "steps.txt:1: key: unknown key 'space' (back, backspace, delete, enter, tab, left, right, up, "
            "down, home, end, ctrl+a|c|x|v|q; shift+ or ctrl+ before one)"},
        BadStep{"key v\n",
                "steps.txt:1: key: unknown key 'v' (back, backspace, delete, enter, tab, left, right, up, "
                "down, home, end, ctrl+a|c|x|v|q; shift+ or ctrl+ before one)"},
        BadStep{"focus\n", "steps.txt:1: unknown step 'focus'"},
        BadStep{"tap\n", "steps.txt:1: tap: expected the text of what to tap"}),
    [](const auto& testInfo) { return "Script" + std::to_string(testInfo.index); });

TEST_F(ScriptDriverTest, AStepThatFailsStopsTheScript) {
    // The first tap keeps its effect and the third line is not reached, hence one click.
    ASSERT_FALSE(Run("tap OK\nbogus\ntap OK\n").ok());
    EXPECT_EQ(clicks_, 1);
}

// Quits the app as a last screen does on the back key, or after `seconds` of scene time.
class Quitter : public Component {
public:
    double seconds = -1;

protected:
    void Update() override {
        // A negative value switches the timer off. The limit is compared with the scene's total
        // time, so a caller who wants a delay has to add the current time.
        const bool timeUp = seconds >= 0 && GetScene().GetClock().Time() >= seconds;
        if (Service<Input>().BackWentDown() || timeUp) {
            GetScene().GetApplication().Quit();
        }
    }
};

TEST_F(ScriptDriverTest, AStepAfterWhichTheAppQuitsEndsTheRun) {
    // Takes the heights 150 to 280, below the panel that starts at 400, so the panel does not
    // cover it.
    GameObject& quit = Box("Quit", 90, 150, 400, 130);
    quit.AddComponent<Image>(colors::Black);
    quit.AddComponent<Button>().onClick.AddListener([this] { scene_.GetApplication().Quit(); });
    AddLabel(Fill("Text", quit), "QUIT");
    Quitter& quitter = canvas_->AddComponent<Quitter>();
    struct Case {
        const char* name;
        const char* script;
        double quitAfter;  // seconds of scene time, or -1
        const char* note;
    };
    // The notes count only real steps: in the second case the blank line and the comment are left
    // out, which leaves one step and the singular wording. When nothing is left to run, no note is
    // written.
    const std::vector<Case> cases = {
        {"a quit button with steps left", "tap OK\ntap QUIT\ntap OK\ndump\n", -1,
         "steps.txt:2: the app quit at this step; 2 later steps were not run\n"},
        {"the back key with one step left", "frames 2\nback\n\n# the end\nframes 5\n", -1,
         "steps.txt:2: the app quit at this step; 1 later step was not run\n"},
        {"the last step", "tap OK\nback\n# nothing follows\n\n", -1, ""},
        {"a quit during a wait", "wait 10\ntap OK\n", 0.5,
         "steps.txt:1: the app quit at this step; 1 later step was not run\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is shared by the cases, so the quit request of the previous one has to be
        // cleared, or the next script would start in an app that has already quit.
        scene_.GetApplication() = Application{};
        // Turns the delay into a point in scene time, as earlier cases have already moved the
        // clock on.
        quitter.seconds = c.quitAfter < 0 ? -1 : scene_.GetClock().Time() + c.quitAfter;
        clicks_ = 0;
        out_.str("");
        std::ostringstream notes;
        // A driver of its own for each case, with a separate stream for the notes, so that they
        // can be checked apart from the dump output.
        ScriptDriver driver(*loop_, out_, notes);
        std::istringstream in(c.script);
        const std::int64_t framesBefore = scene_.GetClock().FrameCount();
        // Quitting counts as a normal end of the script, even with steps left over.
        ASSERT_TRUE(driver.Run(in, "steps.txt").ok());
        EXPECT_TRUE(scene_.GetApplication().QuitRequested());
        EXPECT_EQ(notes.str(), c.note);
        EXPECT_EQ(out_.str(), "");  // no dump after the quit
        EXPECT_LE(clicks_, 1);
        // Half a second is 30 frames at 60 a second; the limit of 32 leaves room for rounding and
        // a closing frame.
        if (c.quitAfter >= 0) {
            // The wait stopped with the app instead of running its 600 frames.
            EXPECT_LE(scene_.GetClock().FrameCount() - framesBefore, 32);
        }
    }
}

TEST_F(ScriptDriverTest, ACoveredElementIsReported) {
    // Added to the canvas after the panel, so it lies on top and takes the pointer, although it is
    // partly transparent. The step must fail and name both objects instead of clicking whatever is
    // in front.
    Fill("Shade", *canvas_).AddComponent<Image>(Color::Rgb(0, 0, 0, 100));
    common::Status status = Run("tap OK\n");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "steps.txt:1: tap \"OK\": Canvas/Panel/OK is covered there by Canvas/Shade");
    EXPECT_EQ(clicks_, 0);
}

}  // namespace
}  // namespace engine
