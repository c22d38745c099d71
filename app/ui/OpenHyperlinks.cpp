#include "OpenHyperlinks.h"

#include <spdlog/spdlog.h>

#include "app/app/AppManager.h"
#include "app/model/Log.h"
#include "app/ui/LinkHash.h"
#include "engine/core/Scene.h"
#include "engine/ui/Label.h"
#include "platform/UrlOpener.h"

namespace kf {

std::optional<std::string> OpenHyperlinks::AddressForLink(std::string_view linkId,
                                                          const AppManagerSettings& settings) {
    if (linkId == "PaidApp") {
        return settings.paidPlayStoreUrl;
    }
    if (linkId == "PrivacyPolicy") {
        return settings.privacyPolicyUrl;
    }
    if (linkId == "TermsOfService") {
        return settings.termsOfServiceUrl;
    }
    return std::nullopt;
}

void OpenHyperlinks::Awake() {
    if (appManager == nullptr) {
        appManager = GetScene().FindComponent<AppManager>(engine::Include::Inactive);
    }
    if (tmp == nullptr) {
        tmp = GetComponent<engine::Label>();
    }
}

void OpenHyperlinks::OnPointerClick(const engine::PointerEvent& event) {
    if (tmp == nullptr) {
        return;
    }
    const std::optional<std::string> linkId = tmp->LinkAt(event.position);
    if (!linkId) {
        return;
    }
    if (debugHashCode) {
        // The engine's own log, whatever the app's debug switch says.
        spdlog::info("link hash code = {}", LinkHashCode(*linkId));
    }
    if (appManager == nullptr) {
        return;
    }
    const std::optional<std::string> address = AddressForLink(*linkId, appManager->settings);
    if (!address) {
        return;
    }
    if (const Status opened = Service<platform::UrlOpener>().Open(*address); !opened) {
        Service<Log>().Warn("Couldn't open " + *address + ": " + opened.error());
    }
}

}  // namespace kf
