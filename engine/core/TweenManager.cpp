/*
 * Runs timed changes of an object's scale and position, kept as a list of heap-allocated tweens
 * known by serial number. Each starter reads the present value and goes through Add; Advance then
 * turns elapsed time into progress, writes the value with Apply and ends the tween with Finish.
 * Ending only sets a flag; Prune does the erasing, but not while Advance walks the list. Handles
 * look their tween up by serial on each call, so the manager must outlive any handle still in use.
 */
#include "engine/core/TweenManager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include <spdlog/spdlog.h>

#include "engine/core/FrameClock.h"
#include "engine/core/GameObject.h"

namespace engine {

namespace {

// The punch's offset at `t` (0..1) as a fraction of the punch: `vibrato` swings that die away
// linearly; swings against the punch's direction are scaled by `elasticity`.
float PunchWave(float t, int vibrato, float elasticity) {
    // At least one swing is made, even for a vibrato of 0 or less. With vibrato 10 the first peak
    // is at t = 0.025, where the sine is 1 and the result 0.975; the first backward peak, at
    // 0.075, gives -0.925 times `elasticity`.
    float swing = std::sin(2 * std::numbers::pi_v<float> * static_cast<float>(std::max(vibrato, 1)) * t);
    if (swing < 0) {
        swing *= elasticity;
    }
    return swing * (1 - t);
}

}  // namespace

TweenHandle TweenManager::ScaleTo(GameObject& target, Vec3 scale, double duration) {
    return Add(target, Property::Scale, target.GetTransform().LocalScale(), scale, duration);
}

TweenHandle TweenManager::MoveLocalTo(GameObject& target, Vec3 position, double duration) {
    return Add(target, Property::LocalPosition, target.GetTransform().LocalPosition(), position, duration);
}

TweenHandle TweenManager::MoveLocalY(GameObject& target, float y, double duration) {
    Vec3 from = target.GetTransform().LocalPosition();
    return Add(target, Property::LocalY, from, {from.x, y, from.z}, duration);
}

TweenHandle TweenManager::MoveLocalX(GameObject& target, float x, double duration) {
    Vec3 from = target.GetTransform().LocalPosition();
    return Add(target, Property::LocalX, from, {x, from.y, from.z}, duration);
}

TweenHandle TweenManager::MoveAnchoredTo(GameObject& target, Vec2 position, double duration) {
    Vec2 from = target.GetTransform().AnchoredPosition();
    return Add(target, Property::AnchoredPosition, {from.x, from.y, 0}, {position.x, position.y, 0},
               duration);
}

TweenHandle TweenManager::PunchScale(GameObject& target, Vec3 punch, double duration, int vibrato,
                                     float elasticity) {
    // `to` holds the punch as an offset, not an end scale. A punch begun during another takes the
    // scale of that moment as its rest value.
    TweenHandle handle = Add(target, Property::Punch, target.GetTransform().LocalScale(), punch, duration);
    Tween& tween = *tweens_.back();
    tween.vibrato = vibrato;
    tween.elasticity = elasticity;
    tween.ease = Ease::Linear;  // the wave shapes the motion itself
    return handle;
}

bool TweenManager::IsTweening(std::string_view id) const {
    // Tweens without an id hold an empty string, so an empty query would otherwise match all of
    // them.
    if (id.empty()) {
        return false;
    }
    return std::any_of(tweens_.begin(), tweens_.end(),
                       [id](const auto& t) { return !t->ended && t->id == id; });
}

bool TweenManager::IsTweening(const GameObject& target) const {
    return std::any_of(tweens_.begin(), tweens_.end(),
                       [&target](const auto& t) { return !t->ended && t->target == &target; });
}

void TweenManager::Cancel(std::string_view id, CancelMode mode) {
    if (id.empty()) {
        return;
    }
    EndWhere([id](const Tween& tween) { return tween.id == id; }, mode);
}

void TweenManager::CancelTarget(const GameObject& target, CancelMode mode) {
    EndWhere([&target](const Tween& tween) { return tween.target == &target; }, mode);
}

void TweenManager::EndWhere(const std::function<bool(const Tween&)>& matches, CancelMode mode) {
    // Index loop: a completion action may start new tweens.
    for (std::size_t i = 0; i < tweens_.size(); ++i) {
        Tween& tween = *tweens_[i];
        if (tween.ended || !matches(tween)) {
            continue;
        }
        if (mode == CancelMode::Complete) {
            Apply(tween, 1);
            Finish(tween);
        } else {
            tween.ended = true;
        }
    }
    Prune();
}

void TweenManager::Advance() {
    // While this is set Prune does nothing, so actions that cancel tweens or destroy objects
    // cannot shift the indices of the loop.
    advancing_ = true;
    const double delta = clock_.DeltaTime();
    const std::int64_t frame = clock_.FrameCount();
    const std::size_t count = tweens_.size();  // tweens made by completion actions wait a frame
    for (std::size_t i = 0; i < count; ++i) {
        // Actions may append to the vector and move its pointers, but the tween stays put on the
        // heap, so the reference holds.
        Tween& tween = *tweens_[i];
        // A tween made in this frame waits, so it gets no delta from before it existed. The test
        // of `ended` also keeps Apply away from the null target that ForgetTarget leaves.
        if (tween.ended || tween.createdFrame >= frame) {
            continue;
        }
        tween.elapsed += delta;
        // A duration of 0 or less finishes at once and avoids the division. With 0.5 seconds and
        // deltas of 0.2, progress goes 0.4, 0.8 and then 1, as 0.6 / 0.5 is cut off.
        float progress =
            tween.duration <= 0 ? 1.0F : static_cast<float>(std::min(1.0, tween.elapsed / tween.duration));
        Apply(tween, progress);
        if (progress >= 1) {
            Finish(tween);
        }
    }
    advancing_ = false;
    Prune();
}

void TweenManager::ForgetTarget(const GameObject& target) {
    for (auto& tween : tweens_) {
        if (tween->target == &target) {
            // The entry may stay in the list until Advance is done, so the pointer to the dying
            // object is dropped here along with the action.
            tween->ended = true;
            tween->target = nullptr;
            tween->onComplete = nullptr;
        }
    }
    Prune();
}

void TweenManager::ForgetTargets(std::vector<GameObject*> targets) {
    if (tweens_.empty() || targets.empty()) {
        return;
    }
    // The parameter is a copy, so it can be sorted; each tween then needs one binary search
    // instead of a pass over the tweens for each object.
    std::sort(targets.begin(), targets.end());
    for (auto& tween : tweens_) {
        if (std::binary_search(targets.begin(), targets.end(), tween->target)) {
            tween->ended = true;
            tween->target = nullptr;
            tween->onComplete = nullptr;
        }
    }
    Prune();
}

void TweenManager::Clear() {
    for (auto& tween : tweens_) {
        tween->ended = true;
        tween->onComplete = nullptr;
    }
    Prune();
}

std::size_t TweenManager::RunningCount() const {
    return static_cast<std::size_t>(
        std::count_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return !t->ended; }));
}

TweenHandle TweenManager::Add(GameObject& target, Property property, Vec3 from, Vec3 to, double duration) {
    auto tween = std::make_unique<Tween>();
    tween->serial = nextSerial_++;
    tween->target = &target;
    tween->property = property;
    tween->from = from;
    tween->to = to;
    tween->duration = duration;
    tween->createdFrame = clock_.FrameCount();
    std::uint64_t serial = tween->serial;
    tweens_.push_back(std::move(tween));
    return TweenHandle(*this, serial);
}

TweenManager::Tween* TweenManager::FindLive(std::uint64_t serial) {
    for (auto& tween : tweens_) {
        if (tween->serial == serial) {
            // Serials are not reused, so the search can stop here; an ended tween not yet erased
            // is treated as gone.
            return tween->ended ? nullptr : tween.get();
        }
    }
    return nullptr;
}

const TweenManager::Tween* TweenManager::FindLive(std::uint64_t serial) const {
    return const_cast<TweenManager*>(this)->FindLive(serial);
}

void TweenManager::Apply(Tween& tween, float progress) const {
    RectTransform& rect = tween.target->GetTransform();
    float eased = ApplyEase(tween.ease, progress);
    switch (tween.property) {
        case Property::Scale:
            rect.SetLocalScale(Lerp(tween.from, tween.to, eased));
            break;
        case Property::LocalPosition:
            rect.SetLocalPosition(Lerp(tween.from, tween.to, eased));
            break;
        case Property::LocalX: {
            // Reads the present position and replaces only x, so a LocalY tween can run on the
            // same object without either undoing the other.
            Vec3 now = rect.LocalPosition();
            now.x = tween.from.x + (tween.to.x - tween.from.x) * eased;
            rect.SetLocalPosition(now);
            break;
        }
        case Property::LocalY: {
            Vec3 now = rect.LocalPosition();
            now.y = tween.from.y + (tween.to.y - tween.from.y) * eased;
            rect.SetLocalPosition(now);
            break;
        }
        case Property::AnchoredPosition: {
            Vec3 value = Lerp(tween.from, tween.to, eased);
            rect.SetAnchoredPosition(value.XY());
            break;
        }
        case Property::Punch:
            // Takes the raw progress and not the eased one, so an ease set later through the
            // handle does not change a punch.
            rect.SetLocalScale(tween.from + tween.to * PunchWave(progress, tween.vibrato, tween.elasticity));
            break;
    }
}

void TweenManager::Finish(Tween& tween) {
    // Set before the action runs, so that inside it IsTweening no longer counts this tween and a
    // cancel passes it by.
    tween.ended = true;
    // Moved out so the action cannot run twice, and so ForgetTarget, called from within it, does
    // not destroy the function being executed.
    std::function<void()> action = std::move(tween.onComplete);
    tween.onComplete = nullptr;
    if (!action) {
        return;
    }
    // An exception must not get out into Advance: advancing_ would stay set and Prune would stop
    // erasing.
    try {
        action();
    } catch (const std::exception& e) {
        spdlog::error("Completion of tween \"{}\" threw: {}", tween.id, e.what());
    } catch (...) {
        spdlog::error("Completion of tween \"{}\" threw", tween.id);
    }
}

void TweenManager::Prune() {
    if (advancing_) {
        return;
    }
    std::erase_if(tweens_, [](const auto& t) { return t->ended; });
}

TweenHandle& TweenHandle::SetId(std::string id) {
    if (manager_ != nullptr) {
        if (auto* tween = manager_->FindLive(serial_)) {
            tween->id = std::move(id);
        }
    }
    return *this;
}

TweenHandle& TweenHandle::SetEase(Ease ease) {
    if (manager_ != nullptr) {
        if (auto* tween = manager_->FindLive(serial_)) {
            tween->ease = ease;
        }
    }
    return *this;
}

TweenHandle& TweenHandle::OnComplete(std::function<void()> action) {
    if (manager_ != nullptr) {
        if (auto* tween = manager_->FindLive(serial_)) {
            // Replaces an action set before; a tween holds just one.
            tween->onComplete = std::move(action);
        }
    }
    return *this;
}

bool TweenHandle::Running() const {
    return manager_ != nullptr && manager_->FindLive(serial_) != nullptr;
}

void TweenHandle::Cancel(CancelMode mode) {
    if (manager_ == nullptr) {
        return;
    }
    TweenManager::Tween* tween = manager_->FindLive(serial_);
    // Also the case when the tween's own action cancels it, since Finish has already marked it
    // ended.
    if (tween == nullptr) {
        return;
    }
    if (mode == CancelMode::Complete) {
        manager_->Apply(*tween, 1);
        manager_->Finish(*tween);
    } else {
        tween->ended = true;
    }
    manager_->Prune();
}

}  // namespace engine
