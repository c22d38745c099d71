#pragma once
// The layout rectangle every scene object has. Its edges follow the parent's rectangle through
// anchors (fractions 0..1 of the parent), a pivot (0..1 of its own size), the pivot's offset from
// the anchors (anchoredPosition) and the size beyond the anchors' span (sizeDelta); offsetMin and
// offsetMax are the same state seen as edge distances from the anchors. Units are canvas units,
// y up. Local scale applies around the pivot and to everything below. Owned by its GameObject;
// main thread only.
#include "engine/core/Geometry.h"

namespace engine {

class GameObject;

enum class Axis { Horizontal, Vertical };

class RectTransform {
public:
    // A fresh object is centred in its parent, 100 x 100 units.
    static constexpr Vec2 kDefaultSize{100, 100};

    explicit RectTransform(GameObject& owner) : owner_(owner) {}
    RectTransform(const RectTransform&) = delete;
    RectTransform& operator=(const RectTransform&) = delete;

    Vec2 AnchorMin() const { return anchorMin_; }
    Vec2 AnchorMax() const { return anchorMax_; }
    void SetAnchorMin(Vec2 anchor);
    void SetAnchorMax(Vec2 anchor);
    void SetAnchors(Vec2 min, Vec2 max);
    Vec2 Pivot() const { return pivot_; }
    void SetPivot(Vec2 pivot);  // keeps anchoredPosition, so the rectangle moves

    Vec2 AnchoredPosition() const { return anchoredPosition_; }
    void SetAnchoredPosition(Vec2 position);
    Vec2 SizeDelta() const { return sizeDelta_; }
    void SetSizeDelta(Vec2 size);

    // Lower-left corner minus the lower-left anchor point; setting it keeps OffsetMax.
    Vec2 OffsetMin() const;
    void SetOffsetMin(Vec2 offset);
    // Upper-right corner minus the upper-right anchor point; setting it keeps OffsetMin.
    Vec2 OffsetMax() const;
    void SetOffsetMax(Vec2 offset);

    // The width or height the rectangle has in its parent now, set with the anchors kept; the
    // rectangle grows or shrinks around its pivot and the other axis stays as it is.
    void SetSize(Axis axis, float size);

    // The pivot relative to the parent's pivot, in the parent's unscaled units; z is carried
    // for the app's sake and does not affect layout. Setting it moves anchoredPosition.
    Vec3 LocalPosition() const;
    void SetLocalPosition(Vec3 position);
    Vec3 LocalScale() const { return localScale_; }
    void SetLocalScale(Vec3 scale);

    // The rectangle in its own unscaled units, relative to its pivot (so x = -pivot.x * width).
    Rect LocalRect() const;
    Vec2 Size() const { return LocalRect().Size(); }
    // The rectangle on the canvas, with every scale on the way applied around its pivot. Lays the
    // scene out first if anything changed since the last layout.
    Rect WorldRect() const;
    Vec2 WorldScale() const;  // product of the local scales up to the root
    bool ContainsWorldPoint(Vec2 point) const { return WorldRect().Contains(point); }

    // Called by the scene's layout pass, parents before children.
    void ComputeWorld(const RectTransform* parent);

private:
    const RectTransform* ParentTransform() const;
    // Where the pivot sits in the parent's frame (relative to the parent's pivot).
    Vec2 PivotInParent(const Rect& parentRect) const;
    Rect LocalRectIn(Vec2 parentSize) const;
    Rect ParentLocalRect() const;
    void Changed();

    GameObject& owner_;
    Vec2 anchorMin_{0.5F, 0.5F};
    Vec2 anchorMax_{0.5F, 0.5F};
    Vec2 pivot_{0.5F, 0.5F};
    Vec2 anchoredPosition_{};
    Vec2 sizeDelta_ = kDefaultSize;
    float localZ_ = 0;
    Vec3 localScale_ = Vec3::One();

    // Results of the last layout pass.
    Vec2 worldOrigin_{};  // the pivot on the canvas
    Vec2 worldScale_{1, 1};
    Rect localRect_{};
    Rect parentRect_{};
};

}  // namespace engine
