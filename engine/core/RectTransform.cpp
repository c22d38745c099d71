/*
 * Keeps anchors, pivot, position and size as the stored state and derives offsets and rectangles
 * from them. Setters write that state and mark the scene's layout dirty. Local queries recompute
 * up the parent chain on the spot, while world queries read results that ComputeWorld cached in
 * the scene's layout pass, running that pass first if it is due.
 */
#include "engine/core/RectTransform.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace engine {

void RectTransform::SetAnchorMin(Vec2 anchor) {
    anchorMin_ = anchor;
    Changed();
}

void RectTransform::SetAnchorMax(Vec2 anchor) {
    anchorMax_ = anchor;
    Changed();
}

void RectTransform::SetAnchors(Vec2 min, Vec2 max) {
    anchorMin_ = min;
    anchorMax_ = max;
    Changed();
}

void RectTransform::SetPivot(Vec2 pivot) {
    pivot_ = pivot;
    Changed();
}

void RectTransform::SetAnchoredPosition(Vec2 position) {
    anchoredPosition_ = position;
    Changed();
}

void RectTransform::SetSizeDelta(Vec2 size) {
    sizeDelta_ = size;
    Changed();
}

// With the anchor span A = (anchorMax - anchorMin) * parentSize, the rectangle's lower-left
// corner lies at anchorMinPoint + anchoredPosition - pivot * sizeDelta, whatever the parent size.
Vec2 RectTransform::OffsetMin() const {
    return anchoredPosition_ - Scale(pivot_, sizeDelta_);
}

Vec2 RectTransform::OffsetMax() const {
    return anchoredPosition_ + Scale(Vec2{1 - pivot_.x, 1 - pivot_.y}, sizeDelta_);
}

void RectTransform::SetOffsetMin(Vec2 offset) {
    // Taken before sizeDelta_ changes, because the offset is derived from it. With pivot 0.5, size
    // 100 and position 0 the edges are -50 and 50; SetOffsetMin(-30) gives size 80 and position
    // -30 + 40 = 10, so the upper edge stays at 10 + 40 = 50.
    Vec2 max = OffsetMax();
    sizeDelta_ = max - offset;
    anchoredPosition_ = offset + Scale(pivot_, sizeDelta_);
    Changed();
}

void RectTransform::SetOffsetMax(Vec2 offset) {
    Vec2 min = OffsetMin();
    sizeDelta_ = offset - min;
    anchoredPosition_ = min + Scale(pivot_, sizeDelta_);
    Changed();
}

void RectTransform::SetSize(Axis axis, float size) {
    Vec2 parentSize = ParentLocalRect().Size();
    if (axis == Axis::Horizontal) {
        // The anchors already supply part of the size, so only the rest is stored: anchors 0 to 1
        // in a parent 400 wide make a size of 300 a delta of -100.
        sizeDelta_.x = size - (anchorMax_.x - anchorMin_.x) * parentSize.x;
    } else {
        sizeDelta_.y = size - (anchorMax_.y - anchorMin_.y) * parentSize.y;
    }
    Changed();
}

Vec3 RectTransform::LocalPosition() const {
    Vec2 p = PivotInParent(ParentLocalRect());
    return {p.x, p.y, localZ_};
}

void RectTransform::SetLocalPosition(Vec3 position) {
    Rect parentRect = ParentLocalRect();
    // With the position zeroed, PivotInParent yields the bare anchor reference, and the difference
    // from it is the new anchoredPosition.
    anchoredPosition_ = {};
    Vec2 reference = PivotInParent(parentRect);
    anchoredPosition_ = position.XY() - reference;
    localZ_ = position.z;
    Changed();
}

void RectTransform::SetLocalScale(Vec3 scale) {
    localScale_ = scale;
    Changed();
}

Rect RectTransform::LocalRect() const {
    return LocalRectIn(ParentLocalRect().Size());
}

Rect RectTransform::WorldRect() const {
    owner_.GetScene().LayoutIfNeeded();
    Vec2 a = worldOrigin_ + Scale(worldScale_, localRect_.Min());
    Vec2 b = worldOrigin_ + Scale(worldScale_, localRect_.Max());
    // A negative scale swaps the corners; FromCorners sorts them so width and height stay
    // non-negative.
    return Rect::FromCorners(a, b);
}

Vec2 RectTransform::WorldScale() const {
    owner_.GetScene().LayoutIfNeeded();
    return worldScale_;
}

void RectTransform::ComputeWorld(const RectTransform* parent) {
    if (parent == nullptr) {
        parentRect_ = {};
        localRect_ = LocalRectIn({});
        worldOrigin_ = PivotInParent(parentRect_);
        worldScale_ = localScale_.XY();
        return;
    }
    parentRect_ = parent->localRect_;
    localRect_ = LocalRectIn(parentRect_.Size());
    // The parent's rectangle is relative to its pivot, so the offset is scaled by the parent's
    // scale alone; this object's own scale leaves its pivot in place. A pivot 50 units right of a
    // parent scaled by 2 lands 100 canvas units right of the parent's pivot.
    worldOrigin_ = parent->worldOrigin_ + Scale(parent->worldScale_, PivotInParent(parentRect_));
    worldScale_ = Scale(parent->worldScale_, localScale_.XY());
}

const RectTransform* RectTransform::ParentTransform() const {
    const GameObject* parent = owner_.GetParent();
    return parent == nullptr ? nullptr : &parent->GetTransform();
}

Vec2 RectTransform::PivotInParent(const Rect& parentRect) const {
    Vec2 anchorLow = parentRect.Min() + Scale(anchorMin_, parentRect.Size());
    Vec2 anchorHigh = parentRect.Min() + Scale(anchorMax_, parentRect.Size());
    // When the anchors are apart, the pivot fraction picks the reference point between them:
    // anchors at -50 and 50 with pivot 0.25 give -25.
    return Lerp(anchorLow, anchorHigh, pivot_) + anchoredPosition_;
}

Rect RectTransform::LocalRectIn(Vec2 parentSize) const {
    Vec2 size = Scale(anchorMax_ - anchorMin_, parentSize) + sizeDelta_;
    return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Rect RectTransform::ParentLocalRect() const {
    const RectTransform* parent = ParentTransform();
    // Recurses to the root, so the answer reflects current settings even while the layout is
    // dirty.
    return parent == nullptr ? Rect{} : parent->LocalRect();
}

void RectTransform::Changed() {
    owner_.GetScene().MarkLayoutDirty();
}

}  // namespace engine
