/*
 * Drives a text field and a dropdown the way a user does, with taps, drags, the wheel and keys,
 * and checks text, caret, selection, clipboard and notifications. The fixtures build the control
 * in a test scene and record what its listeners receive. Input is queued on the scene's Input and
 * takes effect when frames run, so most helpers end with Frames(). A field accepts typing only
 * once a tap has focused it. The editing cases form a table that runs at two speeds, and one test
 * sends real SDL events through a window and a FrameLoop instead.
 */
#include "engine/ui/InputField.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>

#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/backend/SdlWindowBackend.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/SceneRenderer.h"
#include "engine/ui/ScreenDump.h"
#include "engine/ui/ScreenSpace.h"
#include "engine/ui/TextClipboard.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

// Builds the field at 100, 1000 with a size of 880 × 120 units, so the tap at 500, 1060 used
// throughout hits it at half its height. The listeners append to changes_ and ended_, which lets a
// test check how often they were told as well as what.
class InputFieldTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        GameObject& object = Box("Code", 100, 1000, 880, 120);
        object.AddComponent<Image>(colors::White);
        field_ = &object.AddComponent<InputField>();
        field_->SetTextComponent(&AddLabel(Fill("Text", object), ""));
        field_->SetPlaceholder(&AddLabel(Fill("Placeholder", object), "Code"));
        field_->onValueChanged.AddListener([this](const std::string& text) { changes_.push_back(text); });
        field_->onEndEdit.AddListener([this](const std::string& text) { ended_.push_back(text); });
        // Gives tests something other than the field to tap; 500, 260 lies on it.
        Box("Elsewhere", 100, 200, 880, 120).AddComponent<Image>(colors::White);
        // The clipboard is a plain string of the fixture, so a test can fill it beforehand and
        // read it afterwards without touching the system's.
        clipboard_.read = [this] { return clipboardText_; };
        clipboard_.write = [this](const std::string& text) { clipboardText_ = text; };
        scene_.GetServices().Provide(clipboard_);
        Frames();
    }
    // The whole string goes in as one piece of input before frames run, so one call leads to at
    // most one entry in changes_.
    void Type(std::string_view text) {
        scene_.GetInput().TypeText(text);
        Frames();
    }
    void Press(Key key) {
        scene_.GetInput().PressKey(key);
        Frames();
    }

    InputField* field_ = nullptr;
    std::vector<std::string> changes_;
    std::vector<std::string> ended_;
    TextClipboard clipboard_;
    std::string clipboardText_;
};

// One step of keyboard input: text typed, or a key with its modifiers.
struct Stroke {
    std::string text;
    // When this is set the stroke is a key press and `text` is ignored.
    std::optional<KeyPress> key;
};
Stroke T(std::string text) {
    return Stroke{std::move(text), std::nullopt};
}
Stroke K(Key key) {
    return Stroke{{}, KeyPress{key, KeyModifiers::None}};
}
Stroke Shift(Key key) {
    return Stroke{{}, KeyPress{key, KeyModifiers::Shift}};
}
// The Ctrl key is represented by the Command modifier; the test with SDL events below shows both
// Ctrl keys working as that shortcut.
Stroke Ctrl(Key key) {
    return Stroke{{}, KeyPress{key, KeyModifiers::Command}};
}

struct EditCase {
    // The constructor lets a case leave out its last arguments: the clipboard then starts empty
    // and must stay unchanged, and the limit of 0 means none.
    EditCase(std::string name_, std::vector<Stroke> strokes_, std::string text_, std::size_t caret_,
             std::string selected_, std::string clipboard_ = {},
             std::optional<std::string> clipboardAfter_ = std::nullopt, int limit_ = 0)
        : name(std::move(name_)),
          strokes(std::move(strokes_)),
          text(std::move(text_)),
          caret(caret_),
          selected(std::move(selected_)),
          clipboard(std::move(clipboard_)),
          clipboardAfter(std::move(clipboardAfter_)),
          limit(limit_) {}

    std::string name;
    std::vector<Stroke> strokes;
    std::string text;   // afterwards
    // "日" takes three bytes in UTF-8, so a caret behind "日x" is at 3 + 1 = 4.
    std::size_t caret;  // byte offset
    std::string selected;
    std::string clipboard;  // before, and expected after unless `clipboardAfter` is given
    // Unset means unchanged, which is not the same as an expected empty string.
    std::optional<std::string> clipboardAfter;
    int limit;
};

// The same strokes give the same result one per frame and all within one frame (a fast typist
// or an input method committing between key presses).
enum class Pace { FramePerStroke, OneFrame };

class InputFieldEditing : public InputFieldTest,
                          public ::testing::WithParamInterface<std::tuple<EditCase, Pace>> {};

TEST_P(InputFieldEditing, KeysAndTextEditAtTheCaret) {
    const auto& [edit, pace] = GetParam();
    // The clipboard and the limit are in place before any stroke, since a paste reads both.
    clipboardText_ = edit.clipboard;
    field_->SetCharacterLimit(edit.limit);
    // The field is still empty, so this tap gives it the focus with the caret at 0.
    Tap(Pixel(500, 1060));
    ASSERT_TRUE(field_->IsFocused());
    Input& input = scene_.GetInput();
    for (const Stroke& stroke : edit.strokes) {
        if (stroke.key) {
            input.PressKey(stroke.key->key, stroke.key->modifiers);
        } else {
            input.TypeText(stroke.text);
        }
        // At the other pace nothing runs here, and all strokes wait in the queue for the frame
        // after the loop. They must then be applied in order, keys and text mixed.
        if (pace == Pace::FramePerStroke) {
            Frames();
        }
    }
    Frames();
    EXPECT_EQ(field_->Text(), edit.text);
    EXPECT_EQ(field_->TextComponent()->Text(), edit.text);
    EXPECT_EQ(field_->CaretPosition(), edit.caret);
    EXPECT_EQ(field_->SelectedText(), edit.selected);
    // Without an expected change the clipboard must still hold what the case put there, so a copy
    // with nothing selected may not clear it.
    EXPECT_EQ(clipboardText_, edit.clipboardAfter.value_or(edit.clipboard));
    EXPECT_TRUE(field_->IsFocused());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputFieldEditing,
    ::testing::Combine(
        ::testing::Values(
            EditCase{"InsertAtTheCaret", {T("ac"), K(Key::Left), T("b")}, "abc", 2, ""},
            EditCase{"HomeAndEnd", {T("xyz"), K(Key::Home), T("_"), K(Key::End), T("!")}, "_xyz!", 5, ""},
            EditCase{
                "BackspaceTakesAWholeCharacter", {T("aé€b"), K(Key::Left), K(Key::Backspace)}, "aéb", 3, ""},
            EditCase{"DeleteTakesAWholeCharacter", {T("é€"), K(Key::Home), K(Key::Delete)}, "€", 0, ""},
            EditCase{"ArrowsStepOverMultiByteCharacters",
                     {T("日本語"), K(Key::Left), K(Key::Left), T("x")},
                     "日x本語",
                     4,
                     ""},
            EditCase{"NothingBeforeTheStartOrAfterTheEnd",
                     {T("a"), K(Key::Home), K(Key::Backspace), K(Key::Left), K(Key::End), K(Key::Delete),
                      K(Key::Right)},
                     "a",
                     1,
                     ""},
            EditCase{"ShiftArrowsSelectAndTypingReplaces",
                     {T("hello"), Shift(Key::Left), Shift(Key::Left), T("p!")},
                     "help!",
                     5,
                     ""},
            EditCase{
                "ShiftHomeSelectsToTheStart", {T("abc"), K(Key::Left), Shift(Key::Home)}, "abc", 0, "ab"},
            EditCase{"ShiftEndSelectsMultiByte",
                     {T("né€"), K(Key::Home), K(Key::Right), Shift(Key::End)},
                     "né€",
                     6,
                     "é€"},
            EditCase{"LeftEndsASelectionAtItsStart",
                     {T("abcd"), Shift(Key::Left), Shift(Key::Left), K(Key::Left)},
                     "abcd",
                     2,
                     ""},
            EditCase{"RightEndsASelectionAtItsEnd",
                     {T("abcd"), K(Key::Home), Shift(Key::Right), Shift(Key::Right), K(Key::Right)},
                     "abcd",
                     2,
                     ""},
            EditCase{"BackspaceRemovesTheSelection",
                     {T("abcd"), K(Key::Left), Shift(Key::Left), Shift(Key::Left), K(Key::Backspace)},
                     "ad",
                     1,
                     ""},
            EditCase{"SelectAllAndDelete", {T("gone"), Ctrl(Key::A), K(Key::Delete)}, "", 0, ""},
            EditCase{"CopyAndPaste",
                     {T("ab"), Ctrl(Key::A), Ctrl(Key::C), K(Key::End), Ctrl(Key::V)},
                     "abab",
                     4,
                     "",
                     "",
                     "ab"},
            EditCase{"CutAndPasteElsewhere",
                     {T("one two"), K(Key::Home), Shift(Key::Right), Shift(Key::Right), Shift(Key::Right),
                      Ctrl(Key::X), K(Key::End), Ctrl(Key::V)},
                     " twoone",
                     7,
                     "",
                     "",
                     "one"},
            EditCase{"CopyWithoutASelectionKeepsTheClipboard",
                     {T("x"), Ctrl(Key::C), Ctrl(Key::V)},
                     "xkeep",
                     5,
                     "",
                     "keep"},
            EditCase{
                "PasteReplacesTheSelection", {T("old"), Ctrl(Key::A), Ctrl(Key::V)}, "new", 3, "", "new"},
            EditCase{"PastedLinesBecomeOneLine",
                     {T("<"), Ctrl(Key::V), T(">")},
                     "<line 1 line 2>",
                     15,
                     "",
                     "line 1\r\nline\t2\n"},
            EditCase{
                "PasteStopsAtTheLimit", {T("ab"), Ctrl(Key::V)}, "abcdé", 6, "", "cdéfg", std::nullopt, 5},
            EditCase{"LettersWithoutCtrlAreNoShortcut", {T("ab"), K(Key::A), K(Key::V)}, "ab", 2, "", "zz"}),
        ::testing::Values(Pace::FramePerStroke, Pace::OneFrame)),
    [](const auto& testInfo) {
        // GoogleTest needs a different name for each instance, made of letters, digits and
        // underscores, so the pace is appended to the case's name.
        return std::get<0>(testInfo.param).name +
               (std::get<1>(testInfo.param) == Pace::OneFrame ? "_InOneFrame" : "_FramePerStroke");
    });

TEST_F(InputFieldTest, ATapPutsTheCaretThereAndADragSelects) {
    field_->SetText("abcdef");
    Frames();
    Label& label = *field_->TextComponent();
    ScreenPlacement placement = PlacementOf(label.GetGameObject());
    // Plain text in one font is laid out as a single run; at() throws if the layout turned out
    // empty.
    const GlyphRun& run = label.CurrentLayout(placement).runs.at(0);
    // Gives the point at the gap behind `prefix`: the label's left edge, plus the run's offset in
    // it, plus the measured width of the prefix in the run's font. The height is the middle of the
    // label.
    auto boundary = [&](std::string_view prefix) {
        float x = placement.rect.x + run.rect.x + static_cast<float>(Fonts().MeasureWidth(run.font, prefix));
        return PixelPoint{x, placement.rect.y + placement.rect.h / 2};
    };
    Tap(boundary("abc"));
    EXPECT_EQ(field_->CaretPosition(), 3u);
    Tap({boundary("a").x - 3, boundary("a").y});  // nearer "a|" than "|a"
    EXPECT_EQ(field_->CaretPosition(), 1u);
    Tap({placement.rect.Right() - 4, boundary("").y});  // beyond the text
    EXPECT_EQ(field_->CaretPosition(), 6u);

    // Press between "b" and "c", move to after "e", release: "cde" is selected and replaced.
    PointerTo(boundary("ab"));
    // The press fixes one end of the selection at byte 2 and the move takes the other to 5. Frames
    // run after each step, so that press, move and release are not all seen in one frame.
    scene_.GetInput().PressPointer();
    Frames();
    PointerTo(boundary("abcde"));
    Frames();
    scene_.GetInput().ReleasePointer();
    Frames();
    EXPECT_EQ(field_->SelectedText(), "cde");
    Type("-");
    // The typed "-" takes the place of the selected "cde", between "ab" and "f".
    EXPECT_EQ(field_->Text(), "ab-f");
}

TEST_F(InputFieldTest, ALongTextScrollsSidewaysToKeepTheCaretInView) {
    Label& label = *field_->TextComponent();
    PixelRect rect = PlacementOf(label.GetGameObject()).rect;
    float middle = rect.y + rect.h / 2;
    Tap(Pixel(500, 1060));
    // Only one-byte characters, so the byte offsets checked below are also character counts.
    std::string text = "https://example.org/a/very/long/address/that/never/fits/the/field";
    Type(text);
    EXPECT_EQ(label.CurrentLayout(PlacementOf(label.GetGameObject())).lineCount, 1);
    EXPECT_GT(label.HorizontalScroll(), 0);
    // The end shows at the right edge: a tap just inside it lands by the last characters.
    Tap({rect.Right() - 4, middle});
    // Four pixels inside the edge may fall on a gap slightly before the end, so up to two
    // characters short is accepted.
    EXPECT_GE(field_->CaretPosition(), text.size() - 2);
    Press(Key::Home);
    EXPECT_EQ(label.HorizontalScroll(), 0);
    Tap({rect.x + 2, middle});
    // With the view back at the start, the same field position now means the first character; a
    // leftover scroll would put the caret further on.
    EXPECT_EQ(field_->CaretPosition(), 0u);
    Press(Key::End);
    float atEnd = label.HorizontalScroll();
    EXPECT_GT(atEnd, 0);
    Press(Key::Backspace);  // the view follows the text back, leaving no room after it
    EXPECT_LT(label.HorizontalScroll(), atEnd);
    Press(Key::Enter);
    EXPECT_EQ(label.HorizontalScroll(), 0);  // an unfocused field shows its start
}

// However long the text or the hint, nothing of it is drawn past the field's edges: neither the
// start of a text the field shows unfocused nor the end it scrolls to while the caret is there.
TEST_F(InputFieldTest, ATextLongerThanTheFieldNeverShowsPastItsEdges) {
    Label& label = *field_->TextComponent();
    // Text and hint are made red because the check below looks at the red channel against black.
    label.SetColor(Color::Rgb(255, 0, 0));
    field_->Placeholder()->SetColor(Color::Rgb(255, 0, 0));
    auto backend = HeadlessBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(backend.ok()) << backend.error();
    const PixelRect box = PlacementOf(field_->GetGameObject()).rect;
    // Pixels drawn on the black screen beside the field, on its rows.
    const auto inkBeside = [&] {
        // Renders the whole scene anew on each call, so ink from an earlier case can't be counted
        // again.
        RenderScene(scene_, (*backend)->BeginDraw(), colors::Black);
        SDL_Surface* surface = (*backend)->Surface();
        int ink = 0;
        for (int y = static_cast<int>(box.y); y < static_cast<int>(box.Bottom()); ++y) {
            for (int x = 0; x < surface->w; ++x) {
                // Skips the field and one pixel on either side, since the edge may fall between
                // two pixels. The white box named "Elsewhere" is on other rows and is not scanned.
                if (x >= static_cast<int>(box.x) - 1 && x <= static_cast<int>(box.Right()) + 1) {
                    continue;
                }
                const Uint32 pixel = static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x];
                Color c;
                SDL_GetRGBA(pixel, surface->format, &c.r, &c.g, &c.b, &c.a);
                // Faint tones up to 40 don't count as ink.
                ink += c.r > 40 ? 1 : 0;
            }
        }
        return ink;
    };
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-ABCDEFGHIJKLMNOPQRSTUVWXYZ-ABCDEFGHIJ";
    struct Case {
        const char* what;
        std::function<void()> step;
    };
    // The steps build on each other and must stay in this order: the text set in the second is the
    // one focused in the third, and Home in the last relies on that focus.
    const Case cases[] = {
        {"a long hint", [&] { field_->Placeholder()->SetText(text); }},
        {"a long text, unfocused", [&] { field_->SetText(text); }},
        {"focused, the caret at the end",
         [&] {
             // The tap only sets the caret where it lands; End then moves it to the end of the
             // text, which makes the field scroll.
             Tap(Pixel(500, 1060));
             Press(Key::End);
         }},
        {"the caret back at the start", [&] { Press(Key::Home); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        Frames();
        EXPECT_EQ(inkBeside(), 0);
    }
    // The caret stays in view with the text scrolled under it.
    Press(Key::End);
    Frames();
    // Shows that the text really was scrolled, without which the checks for ink to the left would
    // prove little.
    EXPECT_GT(label.HorizontalScroll(), 0);
}

TEST_F(InputFieldTest, WithoutAClipboardServiceFieldsShareAProgramClipboard) {
    scene_.GetServices().Withdraw<TextClipboard>();
    Tap(Pixel(500, 1060));
    Type("shared");
    Press(Key::A);  // no Ctrl: nothing
    // All four keys are handled within one frame. End drops the selection, so the paste appends to
    // "shared" instead of replacing it.
    scene_.GetInput().PressKey(Key::A, KeyModifiers::Command);
    scene_.GetInput().PressKey(Key::C, KeyModifiers::Command);
    scene_.GetInput().PressKey(Key::End);
    scene_.GetInput().PressKey(Key::V, KeyModifiers::Command);
    Frames();
    EXPECT_EQ(field_->Text(), "sharedshared");
    // The fixture's clipboard was withdrawn and must not have been written to; the pasted text
    // came from the fields' own.
    EXPECT_EQ(clipboardText_, "");
}

// All three strokes arrive in one frame. Enter takes the focus away, so the "b" queued behind it
// has no field to go to, and the end is reported once with "a".
TEST_F(InputFieldTest, EnterEndsTheEditAndLaterStrokesOfThatFrameAreNotTyped) {
    Tap(Pixel(500, 1060));
    scene_.GetInput().TypeText("a");
    scene_.GetInput().PressKey(Key::Enter);
    scene_.GetInput().TypeText("b");
    Frames();
    EXPECT_FALSE(field_->IsFocused());
    EXPECT_EQ(field_->Text(), "a");
    EXPECT_EQ(ended_, (std::vector<std::string>{"a"}));
}

// The window's own events, through SDL's dummy video driver: text input arrives as SDL's
// text-input events (whatever the keyboard layout or input method made of the keys), editing
// keys and shortcuts as key events with their modifiers.
TEST_F(InputFieldTest, TheWindowsTextInputAndKeysReachTheField) {
    // The hint must be set before the window is created, as SDL reads it when its video part
    // starts.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    auto created = SdlWindowBackend::Create({{540, 960}, "test"});
    ASSERT_TRUE(created.ok()) << created.error();
    std::unique_ptr<SdlWindowBackend> window = std::move(created).value();
    window->PollEvents();
    FrameLoop loop(*window, scene_, clock_, FrameLoopSettings{colors::Black, DrawPolicy::OnRequest});
    // The tap goes straight to the scene's input; only the text and the keys that follow pass
    // through the window.
    Tap(Pixel(500, 1060));
    ASSERT_TRUE(field_->IsFocused());

    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
    // Each call starts from a zeroed event, so a modifier from the previous key can't carry over.
    auto key = [&](SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        push(e);
    };
    auto text = [&](const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        push(e);
    };
    text("Grüße ");
    text("日本");  // an input method commits two characters at once
    // Left puts the caret between "日" and "本", and Shift+Home selects "Grüße 日" from there. The
    // cut leaves "本", the paste at the end gives "本Grüße 日", and Backspace removes "日" from the
    // field while the clipboard keeps it.
    key(SDLK_LEFT);
    key(SDLK_HOME, KMOD_LSHIFT);
    key(SDLK_x, KMOD_LCTRL);
    key(SDLK_END);
    key(SDLK_v, KMOD_RCTRL);
    key(SDLK_BACKSPACE);
    // One frame has to take in all eight events, in the order they were pushed.
    loop.RunFrame();
    EXPECT_EQ(field_->Text(), "本Grüße ");
    EXPECT_EQ(clipboardText_, "Grüße 日");
    text("!");
    // The "!" came before Return in the same frame, so it still belongs to the edit that Return
    // ends.
    key(SDLK_RETURN);
    loop.RunFrame();
    EXPECT_EQ(field_->Text(), "本Grüße !");
    EXPECT_FALSE(field_->IsFocused());
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
}

// Text typed before the tap is dropped, not saved up for the field that gets the focus later. Each
// later call is reported once with the full text, so "AB" gives one entry and not two.
TEST_F(InputFieldTest, TypingNeedsTheFocus) {
    Type("lost");
    EXPECT_EQ(field_->Text(), "");
    Tap(Pixel(500, 1060));
    EXPECT_TRUE(field_->IsFocused());
    Type("AB");
    Type("é");
    EXPECT_EQ(field_->Text(), "ABé");
    EXPECT_EQ(field_->TextComponent()->Text(), "ABé");
    EXPECT_EQ(changes_, (std::vector<std::string>{"AB", "ABé"}));
}

TEST_F(InputFieldTest, BackspaceRemovesWholeCharacters) {
    Tap(Pixel(500, 1060));
    Type("aé");
    Press(Key::Backspace);
    EXPECT_EQ(field_->Text(), "a");
    Press(Key::Backspace);
    // The text is already empty here. This press changes nothing and adds no fourth entry to the
    // list.
    Press(Key::Backspace);
    EXPECT_EQ(field_->Text(), "");
    EXPECT_EQ(changes_, (std::vector<std::string>{"aé", "a", ""}));
}

TEST_F(InputFieldTest, EnterOrATapElsewhereEndsTheEdit) {
    Tap(Pixel(500, 1060));
    Type("one");
    Press(Key::Enter);
    EXPECT_FALSE(field_->IsFocused());
    Tap(Pixel(500, 1060));
    // The tap landed to the right of the short text, so the caret is at its end and "!" is
    // appended to "one".
    Type("!");
    Tap(Pixel(500, 260));
    EXPECT_FALSE(field_->IsFocused());
    // Both ways out report the whole text, not only what was typed since the last tap.
    EXPECT_EQ(ended_, (std::vector<std::string>{"one", "one!"}));
}

// Both setters switch the placeholder, but only SetText tells the listeners, so "x" is the single
// entry.
TEST_F(InputFieldTest, ThePlaceholderShowsWhileEmpty) {
    EXPECT_TRUE(field_->Placeholder()->GetGameObject().ActiveSelf());
    field_->SetText("x");
    EXPECT_FALSE(field_->Placeholder()->GetGameObject().ActiveSelf());
    field_->SetTextWithoutNotify("");
    EXPECT_TRUE(field_->Placeholder()->GetGameObject().ActiveSelf());
    EXPECT_EQ(changes_, (std::vector<std::string>{"x"}));
}

TEST_F(InputFieldTest, TagsAreTypedLiterally) {
    Tap(Pixel(500, 1060));
    Type("<b>x");
    // VisibleText must contain the tags themselves: had the label read them as formatting, only
    // "x" would be left.
    EXPECT_EQ(field_->TextComponent()->VisibleText(), "<b>x");
}

// The limit counts characters: "ééé" is six bytes but fits a limit of 3, and the "x" after it is
// refused.
TEST_F(InputFieldTest, TheCharacterLimitHolds) {
    field_->SetCharacterLimit(3);
    Tap(Pixel(500, 1060));
    Type("ééé");
    Type("x");
    EXPECT_EQ(field_->Text(), "ééé");
}

TEST_F(InputFieldTest, NotInteractableTakesNoFocus) {
    field_->SetInteractable(false);
    Tap(Pixel(500, 1060));
    EXPECT_FALSE(field_->IsFocused());
}

// Builds a dropdown with three entries and records each value its listener receives. Nothing has
// been chosen, so it starts at value 0 with the first option as its caption.
class DropdownTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        GameObject& object = Box("Topic", 100, 1400, 880, 120);
        object.AddComponent<Image>(colors::White);
        dropdown_ = &object.AddComponent<Dropdown>();
        dropdown_->SetCaption(&AddLabel(Fill("Caption", object), ""));
        dropdown_->SetOptions({"Choose a topic", "All", "Test"});
        dropdown_->onValueChanged.AddListener([this](int v) { values_.push_back(v); });
        Frames();
    }
    std::string Dump() {
        std::ostringstream out;
        DumpScreen(scene_, out);
        return out.str();
    }

    Dropdown* dropdown_ = nullptr;
    std::vector<int> values_;
};

TEST_F(DropdownTest, ChoosingAnEntryChangesTheValueAndCloses) {
    EXPECT_EQ(dropdown_->Caption()->Text(), "Choose a topic");
    Tap(Pixel(500, 1460));
    ASSERT_TRUE(dropdown_->IsOpen());
    Frames();
    EXPECT_EQ(Dump(),
              "Dropdown \"Choose a topic\" (open)\n"
              "Button \"\"\n"
              "  Button \"Choose a topic\"\n"
              "  Button \"All\"\n"
              "  Button \"Test\"\n");
    // Entries are 110 units high below the dropdown's bottom edge at y 1400.
    Tap(Pixel(500, 1400 - 110 * 2 - 55));
    EXPECT_FALSE(dropdown_->IsOpen());
    // The tap was at 1400 - 220 - 55 = 1125, the middle of the third entry, which reaches from
    // 1180 down to 1070; counted from 0 that is entry 2.
    EXPECT_EQ(dropdown_->Value(), 2);
    EXPECT_EQ(dropdown_->Caption()->Text(), "Test");
    EXPECT_EQ(values_, (std::vector<int>{2}));
    Frames();
    EXPECT_EQ(Dump(), "Dropdown \"Test\"\n");
}

// The three entries end at 1400 - 330 = 1070, so a tap at 300 is far below them. It closes the
// list and the listener hears nothing.
TEST_F(DropdownTest, ATapBesideTheListClosesItUnchanged) {
    Tap(Pixel(500, 1460));
    Tap(Pixel(500, 300));
    EXPECT_FALSE(dropdown_->IsOpen());
    EXPECT_EQ(dropdown_->Value(), 0);
    EXPECT_TRUE(values_.empty());
}

TEST_F(DropdownTest, SettingWithoutNotifyFiresNothing) {
    dropdown_->SetValueWithoutNotify(1);
    dropdown_->SetValue(7);  // clamped to the last entry
    EXPECT_EQ(dropdown_->Value(), 2);
    // The silent change to 1 is missing from the list, and the 7 is reported as the 2 it became.
    EXPECT_EQ(values_, (std::vector<int>{2}));
}

// Thirty entries of 110 units do not fit anywhere on a 1920-unit canvas: the list takes the
// roomier side, stays on the canvas and scrolls, and every entry can be reached.
class LongDropdownTest : public DropdownTest {
protected:
    // The base class builds the dropdown first; its three options are then replaced by thirty.
    void SetUp() override {
        DropdownTest::SetUp();
        std::vector<std::string> options;
        for (int i = 0; i < 30; ++i) {
            options.push_back("Topic " + std::to_string(i));
        }
        dropdown_->SetOptions(options);
        Frames();
    }
    // The on-screen rectangle of the entry showing `text`, and of the open list's panel.
    PixelRect EntryRect(const std::string& text) {
        for (Label* label : scene_.FindComponents<Label>()) {
            // The same text can also be the dropdown's caption, so a label counts only if its
            // parent is a Button. The rectangle returned is that parent's, the whole entry and not
            // just its label.
            if (label->Text() == text &&
                label->GetGameObject().GetParent()->GetComponent<Button>() != nullptr) {
                return PlacementOf(*label->GetGameObject().GetParent()).rect;
            }
        }
        // No such entry, for instance while the list is closed: an empty rectangle.
        return {};
    }
    // The panel is looked up by its path and used at once, so the list has to be open.
    PixelRect PanelRect() { return PlacementOf(*scene_.Find("Canvas/Dropdown List/Panel")).rect; }
};

TEST_F(LongDropdownTest, ScrollsAndTheLastEntryCanBeChosen) {
    Tap(Pixel(500, 1460));
    ASSERT_TRUE(dropdown_->IsOpen());
    PixelRect panel = PanelRect();
    // Units count upwards from the bottom and pixels downwards from the top, hence the
    // subtraction. There are 1400 units below the dropdown and only 1920 - 1520 = 400 above it.
    EXPECT_GE(panel.y, 960 - 1400 * kPixelsPerUnit - 1);  // below the dropdown (the roomier side)
    EXPECT_LE(panel.Bottom(), 960);                       // and on the canvas
    PixelRect last = EntryRect("Topic 29");
    EXPECT_GT(last.y, panel.Bottom());  // out of view, so not to be tapped yet
    // The entry has a place below the panel although it isn't shown, so a tap there must find no
    // handler.
    EXPECT_EQ(PointerDispatcher::TargetAt(scene_, PixelPoint{last.x + 10, last.y + 10}).handler, nullptr);

    // A drag up through the list brings its end into view; no entry is chosen by the drag.
    PixelPoint start{panel.x + panel.w / 2, panel.Bottom() - 20};
    // One drag covers the panel's height less 30 pixels, which is not enough for thirty entries,
    // so it is repeated.
    Drag(start, {start.x, panel.y + 10}, 20);
    Drag(start, {start.x, panel.y + 10}, 20);
    Drag(start, {start.x, panel.y + 10}, 20);
    // Lets any movement left from the drags come to rest before positions are read.
    Frames(60);
    ASSERT_TRUE(dropdown_->IsOpen());
    last = EntryRect("Topic 29");
    // These two stop the test if the entry isn't in view, since the tap below would then land on
    // something else. The one pixel allows for rounding.
    ASSERT_LE(last.Bottom(), panel.Bottom() + 1);
    ASSERT_GE(last.y, panel.y);
    Tap({last.x + last.w / 2, last.y + last.h / 2});
    EXPECT_FALSE(dropdown_->IsOpen());
    EXPECT_EQ(dropdown_->Value(), 29);
    EXPECT_EQ(values_, (std::vector<int>{29}));
}

TEST_F(LongDropdownTest, OpensWithTheChosenEntryInViewAndTheWheelScrolls) {
    dropdown_->SetValueWithoutNotify(20);
    Tap(Pixel(500, 1460));
    PixelRect panel = PanelRect();
    // This entry begins 20 * 110 = 2200 units into the list, more than the 1400 there is room for,
    // so it is in view only if the list was scrolled on opening.
    PixelRect chosen = EntryRect("Topic 20");
    EXPECT_GE(chosen.y, panel.y);
    EXPECT_LE(chosen.Bottom(), panel.Bottom() + 1);
    // The pointer is placed over the panel before the wheel turns, so that the list is what lies
    // under it.
    PointerTo({panel.x + 20, panel.y + 20});
    scene_.GetInput().Scroll(1);  // towards the start
    Frames(30);
    // Scrolling towards the start moves the entries down the screen, so y grows.
    EXPECT_GT(EntryRect("Topic 20").y, chosen.y);
}

}  // namespace
}  // namespace engine
