/*
 * Runs a text script against a live scene, one step per line. Run reads the lines and RunLine
 * picks the command, which either feeds the scene's Input and runs frames, or reads the scene and
 * reports. Input takes effect only when a frame runs, so the order of setting input and running
 * frames matters in each step. Taps find their target by the text or link on the screen, then go
 * through the same hit test and pointer events as a real pointer. The first failing step ends the
 * script, and so does the app asking to quit.
 */
#include "engine/ui/ScriptDriver.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/Text.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Scene.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerDispatcher.h"
#include "engine/ui/ScreenDump.h"
#include "engine/ui/ScriptHost.h"
#include "engine/ui/UiQueries.h"
#include "engine/ui/UiTree.h"

namespace engine {

namespace {

constexpr int kDragFrames = 10;
// Real time slept between the frames of an "until" step, which otherwise run as fast as the host
// allows.
constexpr std::chrono::microseconds kUntilPause{200};

constexpr PixelPoint kPointerAway{-1, -1};  // where the pointer rests between taps: off the screen

// A script's lines end in CR LF on some systems; steps are separated by spaces or tabs.
std::string_view Trim(std::string_view text) {
    return common::Trim(text, " \t\r\n");
}

// The number must fill the whole text: "12" parses, while "12x", "1 2" and an empty text fail.
// from_chars accepts neither leading spaces nor a plus sign, so callers trim first.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool ShowsText(Label& label, std::string_view text) {
    return label.IsActiveAndEnabled() && label.DrawColor().a > 0 && !label.IsDecorative() &&
           label.VisibleText() == text;
}

// Whether a label in view shows `text`.
bool ShowsVisibleLabel(Scene& scene, std::string_view text) {
    bool shown = false;
    WalkVisible(scene, [&](const UiNode& node) {
        // Once a match is found the remaining nodes skip the component lookup and their children,
        // which ends the walk early.
        Label* label = shown ? nullptr : node.object.GetComponent<Label>();
        shown = shown || (label != nullptr && !node.VisibleRect().Empty() && ShowsText(*label, text));
        return shown ? WalkStep::SkipChildren : WalkStep::Descend;
    });
    return shown;
}

// FindOwnLabel leaves out labels that belong to widgets nested inside the object, so a container
// that takes taps does not answer to the caption of a button within it.
bool ShowsTextAtOrBelow(const GameObject& object, std::string_view text) {
    return FindOwnLabel(object, [text](Label& label) { return ShowsText(label, text); }) != nullptr;
}

// An input field answers to its text and to its placeholder, whichever of them shows.
bool IsFieldFor(const GameObject& object, std::string_view text) {
    const InputField* field = object.GetComponent<InputField>();
    if (field == nullptr || !field->IsActiveAndEnabled()) {
        return false;
    }
    // The placeholder is compared without asking whether it is showing, so a script can still
    // address a filled field by it. An empty field never matches through its own text.
    return (!field->Text().empty() && field->Text() == text) ||
           (field->Placeholder() != nullptr && field->Placeholder()->Text() == text);
}

// "left", "shift+home", "ctrl+v": a key with the modifiers before it.
std::optional<KeyPress> ParseKey(std::string_view name) {
    static constexpr std::pair<std::string_view, Key> kKeys[] = {
        {"back", Key::Back},     {"backspace", Key::Backspace},
        {"delete", Key::Delete}, {"enter", Key::Enter},
        {"tab", Key::Tab},       {"left", Key::Left},
        {"right", Key::Right},   {"up", Key::Up},
        {"down", Key::Down},     {"home", Key::Home},
        {"end", Key::End},       {"a", Key::A},
        {"c", Key::C},           {"v", Key::V},
        {"x", Key::X},           {"q", Key::Q},
    };
    KeyPress press;
    // Modifiers may come in either order and are stripped one at a time: "ctrl+shift+left" leaves
    // "left" with both set.
    for (;;) {
        if (name.starts_with("shift+")) {
            press.modifiers = press.modifiers | KeyModifiers::Shift;
            name.remove_prefix(6);
        } else if (name.starts_with("ctrl+")) {
            press.modifiers = press.modifiers | KeyModifiers::Command;
            name.remove_prefix(5);
        } else {
            break;
        }
    }
    for (const auto& [keyName, key] : kKeys) {
        if (name == keyName) {
            bool letter = keyName.size() == 1;
            if (letter && !HasModifier(press.modifiers, KeyModifiers::Command)) {
                return std::nullopt;  // plain letters are typed, not pressed
            }
            press.key = key;
            return press;
        }
    }
    return std::nullopt;
}

std::string PathOf(const GameObject& object) {
    std::string path = object.Name();
    // The topmost ancestor is left out of the path: OK inside Panel inside the root gives
    // "Panel/OK". An object without a parent gives its own name alone.
    for (const GameObject* p = object.GetParent(); p != nullptr && p->GetParent() != nullptr;
         p = p->GetParent()) {
        path = p->Name() + "/" + path;
    }
    return path;
}

PixelPoint Centre(const PixelRect& r) {
    return PixelPoint{r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace

common::Status ScriptDriver::RunFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return common::Error{fmt::format("cannot open script {}", path)};
    }
    return Run(file, path);
}

// Blank lines and comments are counted too, so the number in an error is the line in the script.
// An app that quits is not an error here: the steps left over are counted and noted, and the run
// still ends with Ok.
common::Status ScriptDriver::Run(std::istream& steps, std::string_view source) {
    std::string line;
    int number = 0;
    while (std::getline(steps, line)) {
        ++number;
        common::Status status = RunLine(line);
        if (!status) {
            return common::Error{fmt::format("{}:{}: {}", source, number, status.error())};
        }
        // Flushed after each step, so the output so far is already out if a later step hangs or
        // crashes.
        out_.flush();
        if (AppQuit()) {
            int left = 0;
            // Counts only lines that would have done something. The variable number is left alone
            // here, so the note names the step at which the app quit.
            while (std::getline(steps, line)) {
                const std::string_view step = Trim(line);
                left += !step.empty() && step.front() != '#' ? 1 : 0;
            }
            if (left > 0) {
                notes_ << fmt::format("{}:{}: the app quit at this step; {} later step{} not run\n", source,
                                      number, left, left == 1 ? " was" : "s were");
                notes_.flush();
            }
            break;
        }
    }
    return common::Status::Ok();
}

bool ScriptDriver::AppQuit() {
    return host_.GetScene().GetApplication().QuitRequested();
}

common::Status ScriptDriver::RunLine(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') {
        return common::Status::Ok();
    }
    // Without a space or tab the whole line is the command and the argument is empty. Otherwise
    // the argument is the rest of the line, spaces included: "tap Show used" looks for "Show
    // used".
    std::string_view command = line.substr(0, line.find_first_of(" \t"));
    std::string_view argument = Trim(line.substr(command.size()));
    Scene& scene = host_.GetScene();
    Input& input = scene.GetInput();

    if (command == "frames") {
        int count = 0;
        if (!ParseNumber(argument, count) || count < 0) {
            return common::Error{
                fmt::format("frames: expected a whole number of frames, got '{}'", argument)};
        }
        RunFrames(count);
    } else if (command == "wait") {
        double seconds = 0;
        if (!ParseNumber(argument, seconds) || seconds < 0) {
            return common::Error{fmt::format("wait: expected seconds, got '{}'", argument)};
        }
        // Waiting is counted in frames, not in real time: at 60 frames per second "wait 0.5" runs
        // 30 frames, and a wait shorter than half a frame rounds to none.
        RunFrames(static_cast<int>(std::lround(seconds * host_.FramesPerSecond())));
    } else if (command == "tap") {
        if (argument.empty()) {
            return common::Error{"tap: expected the text of what to tap"};
        }
        if (argument.starts_with("link:")) {
            return TapLink(argument.substr(5));
        }
        return Tap(argument);
    } else if (command == "until") {
        // Steps that return a status of their own leave here; the others fall through to the Ok at
        // the end.
        return Until(argument);
    } else if (command == "back" && argument.empty()) {
        input.PressKey(Key::Back);
        RunFrames(1);
    } else if (command == "key") {
        std::optional<KeyPress> press = ParseKey(argument);
        if (!press) {
            return common::Error{
                fmt::format("key: unknown key '{}' (back, backspace, delete, enter, tab, left, "
                            "right, up, down, home, end, ctrl+a|c|x|v|q; shift+ or ctrl+ before one)",
                            argument)};
        }
        input.PressKey(press->key, press->modifiers);
        RunFrames(1);
    } else if (command == "type") {
        bool focused = false;
        // Without this check, text typed with no field focused would be lost and the script would
        // fail only at some later step.
        for (InputField* field : scene.FindComponents<InputField>()) {
            focused = focused || field->IsFocused();
        }
        if (!focused) {
            return common::Error{"type: no input field has the focus (tap one first)"};
        }
        // The argument has been trimmed, so spaces at either end of the text are not typed.
        input.TypeText(argument);
        RunFrames(1);
    } else if (command == "drag") {
        std::string_view dxText = argument.substr(0, argument.find_first_of(" \t"));
        std::string_view dyText = Trim(argument.substr(dxText.size()));
        float dx = 0, dy = 0;
        if (!ParseNumber(dxText, dx) || !ParseNumber(dyText, dy)) {
            return common::Error{fmt::format("drag: expected DX DY in pixels, got '{}'", argument)};
        }
        return Drag(dx, dy);
    } else if (command == "focus" && (argument == "lost" || argument == "gained")) {
        scene.SendApplicationFocus(argument == "gained");
        RunFrames(1);
    } else if (command == "dump" && argument.empty()) {
        Dump();
    } else if (command == "screenshot") {
        if (argument.empty()) {
            return common::Error{"screenshot: expected a file name"};
        }
        return host_.SaveScreenshot(std::string(argument));
    } else {
        return common::Error{fmt::format("unknown step '{}'", line)};
    }
    return common::Status::Ok();
}

void ScriptDriver::RunFrames(int count) {
    // Checks for a quit before each frame, so a long wait stops as soon as the app asks to end.
    for (int i = 0; i < count && !AppQuit(); ++i) {
        host_.RunFrame();
    }
}

// Finds a widget by its text, then makes sure that a tap at the centre of its visible part would
// reach that widget's handler. The step fails if something else lies over that point, rather than
// tapping whatever is there.
common::Status ScriptDriver::Tap(std::string_view text) {
    Scene& scene = host_.GetScene();
    GameObject* found = nullptr;
    PointerHandler* handler = nullptr;
    PixelRect visible;
    WalkVisible(scene, [&](const UiNode& node) {
        PointerHandler* own = OwnPointerHandler(node.object);
        if (own != nullptr && !node.VisibleRect().Empty() &&
            (ShowsTextAtOrBelow(node.object, text) || IsFieldFor(node.object, text))) {
            // The walk goes on after a match and the last one wins. Later objects are drawn over
            // earlier ones, so of two with the same text the one nearer the front is taken.
            found = &node.object;
            handler = own;
            visible = node.VisibleRect();
        }
        return WalkStep::Descend;
    });
    if (found == nullptr) {
        return common::Error{
            fmt::format("tap {}: nothing on the screen that takes taps shows that text", QuoteText(text))};
    }
    // The centre is that of the clipped rectangle, so a row half scrolled out of view is tapped on
    // the part that still shows.
    PixelPoint point = Centre(visible);
    PointerTarget target = PointerDispatcher::TargetAt(scene, point);
    if (target.handler != handler) {
        return common::Error{
            fmt::format("tap {}: {} is covered there by {}", QuoteText(text), PathOf(*found),
                        target.hit != nullptr ? PathOf(*target.hit) : std::string("nothing"))};
    }
    return TapAt(point);
}

// Runs frames until a visible label reads exactly this text. The limit is real time, since what
// the app waits for may not depend on frames. Text that is already there passes without a frame,
// and it is looked for before the quit check, so a label shown in the frame that quits still
// counts. Quitting without it is an error, unlike in other steps.
common::Status ScriptDriver::Until(std::string_view text) {
    if (text.empty()) {
        return common::Error{"until: expected the text to wait for"};
    }
    const auto deadline = std::chrono::steady_clock::now() + untilLimit_;
    while (!ShowsVisibleLabel(host_.GetScene(), text)) {
        if (AppQuit()) {
            return common::Error{fmt::format("until {}: the app quit first", QuoteText(text))};
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return common::Error{
                fmt::format("until {}: not shown within {} ms", QuoteText(text), untilLimit_.count())};
        }
        host_.RunFrame();
        std::this_thread::sleep_for(kUntilPause);
    }
    host_.Draw();
    return common::Status::Ok();
}

common::Status ScriptDriver::TapLink(std::string_view id) {
    Scene& scene = host_.GetScene();
    std::optional<PixelPoint> point;
    WalkVisible(scene, [&](const UiNode& node) {
        Label* label = node.object.GetComponent<Label>();
        if (label == nullptr || !label->IsActiveAndEnabled()) {
            return WalkStep::Descend;
        }
        for (const auto& region : label->ScreenLinks()) {
            // A region partly outside the clip is tapped at the centre of what is left, and one
            // wholly outside is passed over. The first usable region of a label is taken; a later
            // label with the same link replaces it.
            PixelRect shown = region.rect.Intersection(node.clip);
            if (region.id == id && !shown.Empty()) {
                point = Centre(shown);
                break;
            }
        }
        return WalkStep::Descend;
    });
    if (!point) {
        return common::Error{fmt::format("tap link:{}: no visible label has that link", id)};
    }
    // A Label is not a PointerHandler itself, so its link needs one on the same object or above
    // it. Without one the tap would go nowhere and the step would seem to succeed.
    if (PointerDispatcher::TargetAt(scene, *point).handler == nullptr) {
        return common::Error{fmt::format("tap link:{}: nothing there takes taps", id)};
    }
    return TapAt(*point);
}

common::Status ScriptDriver::TapAt(PixelPoint point) {
    Scene& scene = host_.GetScene();
    if (scene.FindComponent<PointerDispatcher>() == nullptr) {
        return common::Error{"the scene has no PointerDispatcher, so taps reach nothing"};
    }
    Input& input = scene.GetInput();
    // The press and the release each need a frame of their own, because the dispatcher handles
    // input once per frame. The pointer leaves only after the release has been handled: moving
    // earlier could turn the press into a drag, and no click would follow. The move away is seen
    // in the next frame that runs.
    input.MovePointer({point.x, point.y});
    input.PressPointer();
    RunFrames(1);
    input.ReleasePointer();
    RunFrames(1);
    input.MovePointer({kPointerAway.x, kPointerAway.y});
    return common::Status::Ok();
}

// Drags from the centre of the screen by the given distance in pixels, y pointing down. On a 1080
// by 1920 screen "drag 0 -300" presses at 540, 960, moves up 30 pixels in each of ten frames and
// releases at 540, 660.
common::Status ScriptDriver::Drag(float dx, float dy) {
    Scene& scene = host_.GetScene();
    if (scene.FindComponent<PointerDispatcher>() == nullptr) {
        return common::Error{"the scene has no PointerDispatcher, so drags reach nothing"};
    }
    Input& input = scene.GetInput();
    Vec2 start{static_cast<float>(scene.GetScreen().Width()) / 2,
               static_cast<float>(scene.GetScreen().Height()) / 2};
    input.MovePointer(start);
    input.PressPointer();
    RunFrames(1);
    for (int i = 1; i <= kDragFrames; ++i) {
        // Positions are computed from the start rather than added up, so rounding does not build
        // up and the last step, with t equal to 1, covers the full distance.
        float t = static_cast<float>(i) / kDragFrames;
        input.MovePointer({start.x + dx * t, start.y + dy * t});
        RunFrames(1);
    }
    input.ReleasePointer();
    RunFrames(1);
    input.MovePointer({kPointerAway.x, kPointerAway.y});
    return common::Status::Ok();
}

void ScriptDriver::Dump() {
    // The hook, when set, writes to the same stream after the tree, so its lines follow the dump
    // they belong to.
    DumpScreen(host_.GetScene(), out_);
    if (dumpHook_) {
        dumpHook_(out_);
    }
}

}  // namespace engine
