/*
 * Wires a tap to the host's click sound and picks the row's text once, from the two filter
 * switches as they are saved when the row starts.
 */
#include "app/screen/PlaceholderSetter.h"

#include <cassert>

#include "app/screen/CodeRowTexts.h"

namespace kf {

void PlaceholderSetter::Start() {
    assert(host != nullptr && "the list view sets the row's host when it places the row");
    if (button != nullptr) {
        button->onClick.AddListener([this] { host->PlayClickSound(); });
    }
    if (placeholderTMP != nullptr) {
        const SavedData& saved = host->Saved();
        placeholderTMP->SetText(std::string(PlaceholderText(saved.showUsedSwitch, saved.showExpiredSwitch)));
    }
}

}  // namespace kf
