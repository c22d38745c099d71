#pragma once
// The band under the filter switches that says how fresh the list is ("Updated 3 min ago",
// "Cached list from 10:42", "Offline: list from 10:42"). Once a fetch has given up while a list is
// on screen, the band grows to hold a RETRY button beside its text, and the list's area moves
// down to make room, so the band never lies over a row. Built by the code list's scene part; the
// controller sets its text and offer every frame. Main thread only.
#include <functional>
#include <string>

#include "engine/core/Component.h"

namespace engine {
class Button;
class GameObject;
class Label;
}  // namespace engine

namespace kf {

class ListStatusBand final : public engine::Component {
public:
    enum class Retry { Hidden, Offered };

    // Shows `text`, with the RETRY button when `retry` is Offered. Changes the layout only when
    // the offer changes.
    void Show(const std::string& text, Retry retry);
    bool RetryOffered() const { return offered_; }

    // Set by the builder.
    engine::Label* text = nullptr;
    engine::GameObject* retryButton = nullptr;
    engine::Button* retryTap = nullptr;      // the controller binds it
    engine::GameObject* codeArea = nullptr;  // the list's area, right under the band
    float top = 0;                           // the band's top, from the canvas's top
    float plainHeight = 0;                   // the band with only its line
    float retryHeight = 0;                   // the band with the button beside the line
    float sideMargin = 0;
    float retryWidth = 0;

protected:
    void Awake() override;

private:
    void Lay(bool offered);

    bool offered_ = false;
};

}  // namespace kf
