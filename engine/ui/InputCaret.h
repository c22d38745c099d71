#pragma once
// The blinking text cursor and the selection of a focused InputField, drawn over the field's
// label on the label's own object; it also finds the character boundary nearest to a point, for
// placing the caret with the pointer. Added by InputField; main thread only.
#include <cstddef>
#include <vector>

#include "engine/gfx/PixelRect.h"
#include "engine/ui/Graphic.h"

namespace engine {

class InputField;
class Label;
struct TextLayout;

class InputCaret : public Graphic {
public:
    InputCaret(const InputField& field, Label& label)
        : Graphic(RaycastTarget::Ignore), field_(field), label_(label) {}

    void Draw(Painter& painter, const ScreenPlacement& placement) override;
    // The byte offset in the label's text of the character boundary nearest to a screen point.
    std::size_t OffsetAt(PixelPoint screenPoint);
    // Scrolls the label sideways, as little as needed, so that the caret shows; back to the
    // start when the field has no focus.
    void KeepCaretInView();

    static constexpr float kBlinkPeriod = 1.0f;  // seconds for one on-off cycle
    static constexpr float kWidth = 4;           // canvas units
    static constexpr Color kSelection = Color::Rgb(61, 139, 255, 96);

private:
    // Where the caret stands before the character at `offset`: unscaled pixels in the label's box.
    struct Spot {
        float x = 0;
        float y = 0;
        float height = 0;
    };
    // The byte range of the label's text that each run of the layout shows.
    struct RunRange {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<RunRange> RunRanges(const TextLayout& layout) const;
    Spot SpotAt(const TextLayout& layout, const ScreenPlacement& placement, std::size_t offset);
    float RunPrefixWidth(const TextLayout& layout, std::size_t run, std::size_t bytes);

    const InputField& field_;
    Label& label_;
};

}  // namespace engine
