#pragma once
// The star input of the rating panel: five filled star images over their empty outlines, the
// submit button (usable only while a rating of 1 to 5 is chosen) and the cancel button. The star
// buttons call Rate with their number. Built by the rating panel's builder. Main thread only.
#include <array>

#include "engine/core/Component.h"

namespace engine {
class Button;
class GameObject;
}  // namespace engine

namespace kf {

class Log;

class StarPanel final : public engine::Component {
public:
    static constexpr int kMaxStars = 5;

    // 1 to 5 shows that many stars and allows submitting; any other value shows none, refuses
    // submitting and is logged. `rating` keeps the value either way.
    void Rate(int stars);
    void ClearStars();

    std::array<engine::GameObject*, kMaxStars> filledStars{};  // star 1 first
    engine::Button* submitButton = nullptr;
    engine::Button* cancelButton = nullptr;
    Log* log = nullptr;
    int rating = 0;

protected:
    void Awake() override;

private:
    void ShowStars(int count);
};

}  // namespace kf
