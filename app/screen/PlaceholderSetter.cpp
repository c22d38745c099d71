#include "app/screen/PlaceholderSetter.h"

#include "app/screen/CodeRowTexts.h"

namespace kf {

void PlaceholderSetter::Awake() {
    host = GetServices().Find<CodeListHost>();
}

void PlaceholderSetter::Start() {
    if (host == nullptr) {
        return;
    }
    if (button != nullptr) {
        button->onClick.AddListener([this] {
            if (host->playClickSound) {
                host->playClickSound();
            }
        });
    }
    if (placeholderTMP != nullptr) {
        const SavedData& saved = *host->savedData;
        placeholderTMP->SetText(std::string(PlaceholderText(saved.showUsedSwitch, saved.showExpiredSwitch)));
    }
}

}  // namespace kf
