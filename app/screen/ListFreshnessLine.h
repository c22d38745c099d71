#pragma once
// The line under the switches that says how fresh the list on screen is ("Updated 3 min ago",
// "Cached list from 10:42", "Offline: list from 10:42"), with the band's RETRY once the user went
// on with the list after a fetch gave up. Redrawn every frame, so the minutes move on. Built and
// wired by the scene builder; told of each fetch by the code list's controller. Main thread only.
#include "app/model/ListFreshness.h"
#include "common/DateTime.h"
#include "engine/core/Component.h"

namespace kf {

struct AppEnvironment;
class ListStatusBand;

class ListFreshnessLine final : public engine::Component {
public:
    void Wire(ListStatusBand& band, const AppEnvironment& environment);

    // The stored list is on screen, fetched at `fetchedAt`.
    void ShownFromCache(common::DateTime fetchedAt);
    // A fetch started (the offer of RETRY goes), succeeded (also as 304) or failed.
    void FetchStarted();
    void Fetched(common::DateTime at);
    void AttemptFailed();
    // The user went on with the list after the fetch gave up ("SHOW SAVED LIST").
    void UserWentOn();

    const ListFreshness& Freshness() const { return freshness_; }
    // A list (fetched or stored) is on screen.
    bool HasList() const { return freshness_.fetchedAt.has_value(); }

protected:
    void Awake() override;
    void Update() override { Show(); }

private:
    void Show();

    ListStatusBand* band_ = nullptr;
    const AppEnvironment* environment_ = nullptr;
    ListFreshness freshness_;
    bool offerRetry_ = false;
};

}  // namespace kf
