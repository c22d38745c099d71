/*
 * Creates a dialog from the alert template for each message and keeps references to the ones
 * shown. ShowMessage goes through ShowAlert, which records the dialog; AnyAlertOpen and Showing
 * answer from that record. Emptied references stay in it until the next successful ShowAlert drops
 * them, so both queries filter them out.
 */
#include "AlertDialogs.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

#include "app/screen/AppTexts.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Label.h"

namespace kf {
namespace {

// The reference is tested before it is followed. A dialog can still be referenced while its
// destruction is under way, and that counts as gone too.
bool OnScreen(const engine::Ref<DisplayAlert>& dialog) {
    return dialog && !dialog->GetGameObject().IsBeingDestroyed();
}

}  // namespace

void AlertDialogs::Wire(engine::Template alertPrefab, engine::GameObject& canvas) {
    alertPrefab_ = std::move(alertPrefab);
    canvas_ = &canvas;
}

void AlertDialogs::Awake() {
    assert(alertPrefab_.Valid() && canvas_ != nullptr && "the scene builder wires the alert dialogs");
}

Alert* AlertDialogs::ShowAlert(AlertContent content) {
    engine::GameObject& instance = GetScene().Instantiate(alertPrefab_, *canvas_);
    auto* dialog = instance.GetComponent<DisplayAlert>();
    // A template without a DisplayAlert yields null, and its instance is destroyed so that nothing
    // stray stays on the canvas.
    if (dialog == nullptr) {
        GetScene().Destroy(instance);
        return nullptr;
    }
    if (dialog->Show(std::move(content)) != ShowOutcome::Shown) {
        return nullptr;
    }
    // The ones gone since are dropped.
    std::erase_if(shown_, [](const engine::Ref<DisplayAlert>& shown) { return !shown; });
    shown_.emplace_back(*dialog);
    return dialog;
}

void AlertDialogs::ShowMessage(std::string title, std::string body) {
    ShowAlert({.title = std::move(title),
               .body = std::move(body),
               .ok = {std::string(texts::kOk), [](Alert& dialog) { dialog.Hide(); }},
               .no = std::nullopt,
               .height = texts::kDialogHeight});
}

bool AlertDialogs::AnyAlertOpen() const {
    return std::any_of(shown_.begin(), shown_.end(), OnScreen);
}

bool AlertDialogs::Showing(std::string_view title) const {
    return std::any_of(shown_.begin(), shown_.end(), [&](const engine::Ref<DisplayAlert>& dialog) {
        // OnScreen has to come first, because it guards the dereference that follows.
        return OnScreen(dialog) && dialog->titleTMP->Text() == title;
    });
}

}  // namespace kf
