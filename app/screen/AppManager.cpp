/*
 * Keeps the parts and screen map given to Wire and asserts in Awake that the parts and the canvas
 * are set. The header's accessors dereference the parts unchecked, so Wire must come first.
 */
#include "AppManager.h"

#include <cassert>

#include "app/screen/ApiCodeChanges.h"

namespace kf {

void AppManager::Wire(Parts parts, ScreenMap screen) {
    parts_ = parts;
    screen_ = screen;
}

CodeChangeRequests& AppManager::CodeChanges(KeyfinchAPI& api) {
    // Created on first use; later calls return the same runner, still bound to the first call's
    // `api`.
    if (codeChanges_ == nullptr) {
        codeChanges_ = std::make_unique<ApiCodeChanges>(api);
    }
    return *codeChanges_;
}

void AppManager::Awake() {
    assert(parts_.startUp != nullptr && parts_.saves != nullptr && parts_.list != nullptr &&
           parts_.push != nullptr && parts_.credits != nullptr && parts_.menu != nullptr &&
           parts_.dialogs != nullptr && parts_.click != nullptr && screen_.canvas != nullptr &&
           "the scene builder wires every part of the controller");
}

}  // namespace kf
