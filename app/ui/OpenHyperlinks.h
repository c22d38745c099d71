#pragma once
// Makes the links of a rich-text label open the app's pages: a tap on a link region looks up the
// link's id and opens the page the app's settings name for it ("PaidApp", "PrivacyPolicy",
// "TermsOfService"); a tap beside the links, or on a link of another id, opens nothing. A page
// that cannot be opened is named in the screen's notice. Sits on
// the label's object (the alert dialog's body). Main thread only.
#include <optional>
#include <string>
#include <string_view>

#include "app/model/SceneSettings.h"
#include "engine/core/Component.h"
#include "engine/ui/PointerHandler.h"

namespace engine {
class Label;
}

namespace kf {

class Notice;

class OpenHyperlinks final : public engine::Component, public engine::PointerHandler {
public:
    // The address a link id stands for, from the app's settings; nullopt for other ids.
    static std::optional<std::string> AddressForLink(std::string_view linkId,
                                                     const AppManagerSettings& settings);

    void OnPointerClick(const engine::PointerEvent& event) override;

    AppManagerSettings addresses;  // where the links lead (set by the builder)
    engine::Label* tmp = nullptr;  // the label whose links are handled (set by the builder)
    bool debugHashCode = false;    // log the code of every clicked link
    Notice* notice = nullptr;      // says when a page could not be opened (set by the builder)

protected:
    void Awake() override;
};

}  // namespace kf
