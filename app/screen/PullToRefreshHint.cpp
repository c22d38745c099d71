#include "app/screen/PullToRefreshHint.h"

#include <algorithm>
#include <cassert>

#include "engine/core/GameObject.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"

namespace kf {

void PullToRefreshHint::Awake() {
    assert(list != nullptr && hint != nullptr && fetching && "the builder sets the hint's parts");
    hint->GetGameObject().SetActive(false);
}

void PullToRefreshHint::Update() {
    const float pulled = -list->ScrollOffset();  // as shown, positive past the top
    engine::GameObject& line = hint->GetGameObject();
    if (pulled < 1) {
        line.SetActive(false);
        return;
    }
    const char* text = kPullText;
    if (list->IsDragging()) {
        text = pulled >= distance ? kReleaseText : kPullText;
    } else if (fetching()) {
        text = kRefreshingText;
    }
    if (hint->Text() != text) {
        hint->SetText(text);
    }
    // The line fills the gap, so the first row (drawn in front) never lies over it.
    engine::RectTransform& rect = line.GetTransform();
    rect.SetSizeDelta({rect.SizeDelta().x, std::max(pulled, 1.0f)});
    line.SetActive(true);
}

}  // namespace kf
