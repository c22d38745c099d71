/*
 * Carries a tap through three steps: its position gives a link id, the id gives an address from
 * the settings, and the address goes to OpenAddress. A step that yields nothing ends the handling
 * there.
 */
#include "OpenHyperlinks.h"

#include <spdlog/spdlog.h>

#include <cassert>

#include "app/model/Log.h"
#include "app/ui/LinkHash.h"
#include "app/ui/Notice.h"
#include "app/ui/OpenAddress.h"
#include "engine/core/Scene.h"
#include "engine/ui/Label.h"
#include "platform/UrlOpener.h"

namespace kf {

// Ids match exactly, case included, so "paidapp" gives nullopt.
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
    assert(tmp != nullptr);
}

void OpenHyperlinks::OnPointerClick(const engine::PointerEvent& event) {
    const std::optional<std::string> linkId = tmp->LinkAt(event.position);
    if (!linkId) {
        return;
    }
    // Comes before the address lookup, so ids that open no page are logged too.
    if (debugHashCode) {
        // The engine's own log, whatever the app's debug switch says.
        spdlog::info("link hash code = {}", LinkHashCode(*linkId));
    }
    const std::optional<std::string> address = AddressForLink(*linkId, addresses);
    if (!address) {
        return;
    }
    // OpenAddress has already logged the refusal; with no notice set, that warning is the only
    // report.
    if (!OpenAddress(Service<platform::UrlOpener>(), Service<Log>(), *address) && notice != nullptr) {
        notice->Show("Couldn't open " + *address);
    }
}

}  // namespace kf
