#pragma once
// The blinking text cursor of a focused InputField, drawn after the end of the field's label on
// the label's own object. Added by InputField; main thread only.
#include "engine/ui/Graphic.h"

namespace engine {

class InputField;
class Label;

class InputCaret : public Graphic {
public:
    InputCaret(const InputField& field, Label& label)
        : Graphic(RaycastTarget::Ignore), field_(field), label_(label) {}

    void Draw(Painter& painter, const ScreenPlacement& placement) override;

    static constexpr float kBlinkPeriod = 1.0f;  // seconds for one on-off cycle
    static constexpr float kWidth = 4;           // canvas units

private:
    const InputField& field_;
    Label& label_;
};

}  // namespace engine
