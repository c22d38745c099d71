#pragma once
// Runs a script of user steps against a scene, for tests, demos and bug reports. One step per
// line; blank lines and lines starting with '#' are skipped:
//   frames N          run N frames
//   wait SECONDS      run frames for that long (at the host's frame rate)
//   tap TEXT          tap the topmost element that takes taps and shows TEXT exactly in its own
//                     label or a label below it, or an input field whose text or placeholder it is
//   tap link:ID       tap the link ID of a visible rich-text label
//   until TEXT        run frames until a visible label shows TEXT exactly, then draw the screen;
//                     fails after 30 s of real time (frames pause briefly, so that replies from
//                     the network arrive; a start-up benchmark ends its script with it)
//   back              the back key
//   key NAME          back, backspace, delete, enter, tab, left, right, up, down, home, end;
//                     shift+ and ctrl+ before a name add those (ctrl+a, ctrl+c, ctrl+x, ctrl+v)
//   type TEXT         type TEXT into the focused input field
//   drag DX DY        drag from the middle of the screen by (DX, DY) pixels over 10 frames
//   focus lost        the app loses the focus; `focus gained` regains it
//   dump              print the screen (see ScreenDump), then the host's extra lines
//   screenshot FILE   write the screen to a PNG file
// Every step that acts runs at least one frame so the scene reacts. The first step that fails
// stops the script with an error naming the line. A step after which the app has asked to quit
// (the back key on the last screen, a quit button) ends the run as a window would close, with a
// note naming that step when steps remain. Output goes to the given stream, notes to another.
// Main thread only.
#include <chrono>
#include <functional>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "common/Result.h"
#include "engine/gfx/PixelRect.h"

namespace engine {

class ScriptHost;
class Scene;

class ScriptDriver {
public:
    // Extra lines for `dump`, after the screen (the app adds its clipboard and opened pages).
    using DumpHook = std::function<void(std::ostream&)>;

    ScriptDriver(ScriptHost& host, std::ostream& out, std::ostream& notes = std::cerr)
        : host_(host), out_(out), notes_(notes) {}
    void SetDumpHook(DumpHook hook) { dumpHook_ = std::move(hook); }
    // How long `until` waits, in real time (30 s unless a test asks for less).
    void SetUntilLimit(std::chrono::milliseconds limit) { untilLimit_ = limit; }

    // `source` names the script in error messages ("steps.txt:12: ..."). Stops early, with
    // success, once the app has asked to quit.
    common::Status Run(std::istream& steps, std::string_view source = "script");
    common::Status RunFile(const std::string& path);
    // One line of a script; the error, if any, does not name the line.
    common::Status RunLine(std::string_view line);

private:
    common::Status Tap(std::string_view text);
    common::Status TapLink(std::string_view id);
    common::Status Until(std::string_view text);
    common::Status TapAt(PixelPoint point);
    common::Status Drag(float dx, float dy);
    // Stops early once the app has asked to quit.
    void RunFrames(int count);
    bool AppQuit();
    void Dump();

    ScriptHost& host_;
    std::ostream& out_;
    std::ostream& notes_;
    DumpHook dumpHook_;
    std::chrono::milliseconds untilLimit_{30'000};
};

}  // namespace engine
