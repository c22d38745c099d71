/*
 * Runs both backends through the same small drawing and through event handling, with no display
 * needed. The headless one gets its events from a queue that the test fills, the window one from
 * SDL's own event queue. In either case PollEvents hands them out as BackendEvents. Drawing goes
 * from BeginDraw through the Painter to Present, after which the pixels are read from the
 * backend's surface or the window's and compared exactly. The window tests share a fixture that
 * picks SDL's dummy driver before the window is made and drops the window before clearing that
 * choice.
 */
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/backend/HeadlessBackend.h"
#include "engine/backend/SdlWindowBackend.h"
#include "support/ImageCompare.h"

namespace engine {
namespace {

// Both backends are drawn to through this one function, so a pixel that differs between them comes
// from the backend and not from the calls.
void DrawSample(Backend& backend) {
    Painter& painter = backend.BeginDraw();
    painter.Clear(Color::Hex(0x202830));
    painter.FillRoundedRect({10, 10, 100, 60}, 14, Color::Hex(0xE0A030));
    painter.DrawLine({0, 100}, {119, 100}, colors::White);
    backend.Present();
}

TEST(HeadlessBackend, HandsOutQueuedEventsOnceAndSavesScreenshots) {
    auto backend = HeadlessBackend::Create({{120, 120}, "test"});
    ASSERT_TRUE(backend.ok()) << backend.error();
    BackendEvent down;
    down.kind = BackendEventKind::PointerDown;
    down.position = {5, 6};
    (*backend)->Queue(down);
    auto events = (*backend)->PollEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].position, (PixelPoint{5, 6}));
    // The first poll emptied the queue, so an event is not delivered twice.
    EXPECT_TRUE((*backend)->PollEvents().empty());

    DrawSample(**backend);
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's picture.
    auto path =
        std::filesystem::temp_directory_path() / ("keyfinch-shot-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE((*backend)->SaveScreenshot(path.string()).ok());
    SDL_Surface* loaded = IMG_Load(path.string().c_str());
    ASSERT_NE(loaded, nullptr);
    // PNG loses nothing, so the saved picture must match the surface with a tolerance of 0.
    auto diff = kftest::CompareSurfaces(loaded, (*backend)->Surface(), 0);
    EXPECT_TRUE(diff.sameSize);
    EXPECT_EQ(diff.differingPixels, 0);
    SDL_FreeSurface(loaded);
    std::filesystem::remove(path);
}

// SDL's dummy video driver has windows with a framebuffer but no display, which is enough to
// check event translation and presenting.
class WindowBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this hint when its video part starts, so it has to be set before Create.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        auto created = SdlWindowBackend::Create({{120, 120}, "test"});
        ASSERT_TRUE(created.ok()) << created.error();
        backend_ = std::move(created).value();
        backend_->PollEvents();  // whatever opening the window queued
    }
    void TearDown() override {
        backend_.reset();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    }

    std::unique_ptr<SdlWindowBackend> backend_;
};

TEST_F(WindowBackendTest, TranslatesPlatformEvents) {
    // SDL copies the event into its queue and returns 1 when it was added. A failed ASSERT leaves
    // only this lambda, not the test around it.
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 30;
    e.button.y = 40;
    push(e);
    // Only the type changes: button and position stay, so this is the left button's release at 30,
    // 40.
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
    // SDL_Event is a union, so it is zeroed between kinds; otherwise bytes of the last event would
    // be read as fields of the next.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;  // not a tap
    push(e);
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    push(e);
    e.key.keysym.sym = SDLK_BACKSPACE;
    push(e);
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, "é", sizeof e.text.text);
    push(e);
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(e);
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    push(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    // The whole-number field y stays 0, so the -2 expected below can only come from preciseY.
    e.wheel.preciseY = -2;
    e.wheel.mouseX = 50;  // where the pointer was when the wheel turned
    e.wheel.mouseY = 60;
    push(e);
    e = SDL_Event{};
    e.type = SDL_QUIT;
    push(e);

    std::vector<BackendEventKind> kinds;
    for (const auto& event : backend_->PollEvents()) {
        kinds.push_back(event.kind);
        if (event.kind == BackendEventKind::PointerDown) {
            EXPECT_EQ(event.position, (PixelPoint{30, 40}));
        }
        if (event.kind == BackendEventKind::Text) {
            EXPECT_EQ(event.text, "é");
        }
        if (event.kind == BackendEventKind::Wheel) {
            EXPECT_EQ(event.position, (PixelPoint{50, 60}));
            EXPECT_EQ(event.wheel, -2);
        }
    }
    using K = BackendEventKind;
    // Eleven events went in and ten come out, in the order pushed: the right button's press has no
    // entry, and Escape arrives as Back.
    EXPECT_EQ(kinds, (std::vector<K>{K::PointerDown, K::PointerUp, K::Back, K::Backspace, K::Text,
                                     K::FocusLost, K::FocusGained, K::Exposed, K::Wheel, K::Quit}));
}

TEST_F(WindowBackendTest, AnEventWaitedForIsKeptForTheNextPoll) {
    // Nothing is queued yet, so the wait runs out and reports false.
    EXPECT_FALSE(backend_->WaitForEvent(0.01));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(backend_->WaitForEvent(1));
    EXPECT_TRUE(backend_->WaitForEvent(1));  // still the same one
    std::vector<BackendEventKind> kinds;
    for (const auto& event : backend_->PollEvents()) {
        kinds.push_back(event.kind);
    }
    // Return was the event waited for, twice, and still comes out once and ahead of the later
    // Escape.
    EXPECT_EQ(kinds, (std::vector<BackendEventKind>{BackendEventKind::Enter, BackendEventKind::Back}));
    EXPECT_TRUE(backend_->PollEvents().empty());
}

TEST_F(WindowBackendTest, PresentsTheSamePixelsAsHeadless) {
    auto headless = HeadlessBackend::Create({{120, 120}, "test"});
    ASSERT_TRUE(headless.ok());
    DrawSample(**headless);
    DrawSample(*backend_);
    // This surface belongs to the window, so it is not freed here.
    SDL_Surface* shown = SDL_GetWindowSurface(backend_->Window());
    ASSERT_NE(shown, nullptr);
    auto diff = kftest::CompareSurfaces(shown, (*headless)->Surface(), 0);
    EXPECT_TRUE(diff.sameSize);
    EXPECT_EQ(diff.differingPixels, 0);
}

// A resized window: the surface takes the window's size (the scene's camera keeps the layout's
// shape), or, with a shape given, the largest size of that shape, centred.
TEST_F(WindowBackendTest, TheSurfaceFollowsAResizedWindowOrKeepsAGivenShape) {
    SDL_SetWindowSize(backend_->Window(), 300, 200);
    backend_->PollEvents();
    EXPECT_EQ(backend_->Size(), (PixelSize{300, 200}));
    // The first window is closed before the second opens; TearDown's reset then finds an empty
    // pointer, which does no harm.
    backend_.reset();

    auto shaped = SdlWindowBackend::Create({.size = {120, 240}, .title = "test", .shape = {1, 2}});
    ASSERT_TRUE(shaped.ok()) << shaped.error();
    SDL_SetWindowSize((*shaped)->Window(), 400, 300);
    (*shaped)->PollEvents();
    // At 1:2 the full height of 300 needs a width of 150, which fits into 400. The full width
    // would need a height of 800.
    EXPECT_EQ((*shaped)->Size(), (PixelSize{150, 300}));
}

}  // namespace
}  // namespace engine
