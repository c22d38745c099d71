/*
 * Passes each late failure to the log and, when one is set, the notice, then requests another
 * frame while an outcome is pending.
 */
#include "UrlOpenerPump.h"

#include "app/ui/Notice.h"
#include "app/ui/OpenAddress.h"
#include "engine/core/Scene.h"
#include "platform/UrlOpener.h"

namespace kf {

void UrlOpenerPump::Update() {
    if (opener == nullptr || log == nullptr) {
        return;
    }
    for (const platform::LateOpenFailure& failure : opener->TakeLateFailures()) {
        ReportOpenFailure(*log, failure.address, failure.reason);
        if (notice != nullptr) {
            notice->Show("Couldn't open " + failure.address, Notice::Mode::AddLine);
        }
    }
    if (opener->AwaitingOutcome()) {
        engine::Scene& scene = GetScene();
        // An Update at unscaled time 10.0 asks for a frame at 10.25; the requests end once nothing
        // is awaited.
        scene.RequestFrameAt(scene.GetClock().UnscaledTime() + kPollSeconds);
    }
}

}  // namespace kf
