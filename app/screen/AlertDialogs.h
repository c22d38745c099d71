#pragma once
// Where the screen's alert dialogs come from: each message gets a fresh instance of the alert
// template in front of everything on the canvas, and the dialogs made here are remembered so the
// back key and a clicked notification can ask what is open. Built and wired by the scene builder.
// Main thread only.
#include <string_view>
#include <vector>

#include "app/model/Alert.h"
#include "app/ui/DisplayAlert.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Template.h"

namespace engine {
class GameObject;
}

namespace kf {

class AlertDialogs final : public engine::Component, public AlertPresenter {
public:
    void Wire(engine::Template alertPrefab, engine::GameObject& canvas);

    Alert* ShowAlert(AlertContent content) override;
    // A dialog with one OK button that only closes it.
    void ShowMessage(std::string title, std::string body);
    // True when a dialog made here is on the screen (one that is not already going away).
    bool AnyAlertOpen() const;
    // True when such a dialog shows `title`.
    bool Showing(std::string_view title) const;

protected:
    void Awake() override;

private:
    engine::Template alertPrefab_;
    engine::GameObject* canvas_ = nullptr;
    std::vector<engine::Ref<DisplayAlert>> shown_;
};

}  // namespace kf
