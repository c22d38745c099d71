#pragma once
// Animates layout values of scene objects over scaled time: scale and position tweens and a punch
// of the scale. A scene service, advanced once per frame after the timed tasks; a tween made
// during a frame first moves in the next one. Start values are taken when the tween is made.
// Tweens of a destroyed object end silently. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Ease.h"
#include "engine/core/Geometry.h"
#include "engine/core/TweenHandle.h"

namespace engine {

class FrameClock;
class GameObject;

class TweenManager {
public:
    // Punch defaults: oscillations over the whole duration, and how far each swing goes back
    // past the rest value (1 = as far as forward, 0 = never).
    static constexpr int kDefaultVibrato = 10;
    static constexpr float kDefaultElasticity = 1;

    explicit TweenManager(const FrameClock& clock) : clock_(clock) {}
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    TweenHandle ScaleTo(GameObject& target, Vec3 scale, double duration);
    TweenHandle MoveLocalTo(GameObject& target, Vec3 position, double duration);
    // Moves only the local y (or x); the other coordinates stay free for other changes.
    TweenHandle MoveLocalY(GameObject& target, float y, double duration);
    TweenHandle MoveLocalX(GameObject& target, float x, double duration);
    TweenHandle MoveAnchoredTo(GameObject& target, Vec2 position, double duration);
    // Shakes the scale by up to `punch` around its present value, dying away linearly and ending
    // exactly where it started.
    TweenHandle PunchScale(GameObject& target, Vec3 punch, double duration, int vibrato = kDefaultVibrato,
                           float elasticity = kDefaultElasticity);

    bool IsTweening(std::string_view id) const;
    bool IsTweening(const GameObject& target) const;
    void Cancel(std::string_view id, CancelMode mode = CancelMode::Stop);
    void CancelTarget(const GameObject& target, CancelMode mode = CancelMode::Stop);

    // Once per frame, with the clock's scaled delta.
    void Advance();
    // Ends the tweens of `target` without their actions; the scene calls it before deleting one.
    void ForgetTarget(const GameObject& target);
    void ForgetTargets(std::vector<GameObject*> targets);  // one pass for many
    void Clear();
    std::size_t RunningCount() const;

private:
    friend class TweenHandle;

    enum class Property { Scale, LocalPosition, LocalX, LocalY, AnchoredPosition, Punch };

    struct Tween {
        std::uint64_t serial = 0;
        GameObject* target = nullptr;
        Property property = Property::Scale;
        Vec3 from{};
        Vec3 to{};  // for a punch: the punch itself
        double duration = 0;
        double elapsed = 0;
        Ease ease = kDefaultEase;
        int vibrato = kDefaultVibrato;
        float elasticity = kDefaultElasticity;
        std::string id;
        std::function<void()> onComplete;
        std::int64_t createdFrame = 0;
        bool ended = false;
    };

    TweenHandle Add(GameObject& target, Property property, Vec3 from, Vec3 to, double duration);
    Tween* FindLive(std::uint64_t serial);
    const Tween* FindLive(std::uint64_t serial) const;
    void Apply(Tween& tween, float progress) const;
    void Finish(Tween& tween);
    // Ends every live tween `matches` picks, completing it first for CancelMode::Complete.
    void EndWhere(const std::function<bool(const Tween&)>& matches, CancelMode mode);
    void Prune();

    const FrameClock& clock_;
    std::vector<std::unique_ptr<Tween>> tweens_;
    std::uint64_t nextSerial_ = 1;
    bool advancing_ = false;
};

}  // namespace engine
