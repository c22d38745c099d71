#pragma once
// Dims a button's caption while the button is not interactable. The button tints only its own
// fill, which a pale fill hardly shows, so a disabled DELETE would still read as live. Main thread
// only.
#include "engine/core/Component.h"

namespace engine {
class Button;
class Label;
}  // namespace engine

namespace kf {

class DimmedCaption final : public engine::Component {
public:
    engine::Button* button = nullptr;
    engine::Label* caption = nullptr;

protected:
    void Update() override;
};

}  // namespace kf
