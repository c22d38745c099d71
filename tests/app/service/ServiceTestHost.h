#pragma once
// A stand-in for the app controller in the client's tests: records what the client asks of it
// (saves with the session they saved, displays, the loading panel, refreshes, dialogs) and
// starts a fetch on Refresh like the controller does.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/SavedData.h"
#include "app/service/CodeServiceHost.h"
#include "app/service/KeyfinchAPI.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

class RecordingAlert : public Alert {
public:
    void Hide() override { hidden = true; }
    bool hidden = false;
};

class ServiceTestHost : public CodeServiceHost, public AlertPresenter {
public:
    struct ShownAlert {
        AlertContent content;
        std::unique_ptr<RecordingAlert> alert;  // null when the dialog was suppressed
    };

    explicit ServiceTestHost(SavedData& saved) : saved_(saved) {}

    void SaveData() override {
        saves.push_back(saved_);
        if (onSave) {
            onSave();
        }
    }
    ShiftCodeList& ShiftCodes() override { return shiftCodes; }
    void DisplayShiftCodes() override {
        ++displays;
        displayedCodes.push_back(shiftCodes.size());
        if (onDisplay) {
            onDisplay();
        }
    }
    void ShowLoadingPanel() override {
        loadingPanel = true;
        ++loadingShown;
        if (onShowLoadingPanel) {
            onShowLoadingPanel();
        }
    }
    void HideLoadingPanel() override { loadingPanel = false; }
    void CodeListFetched(const std::string& replyText, const std::string& /*etag*/) override {
        fetchedReplies.push_back(replyText);
    }
    void Refresh() override {
        ++refreshes;
        if (api != nullptr && saved_.consent) {
            api->StartTask(api->GetShiftCodes());
        }
    }
    AlertPresenter& Alerts() override { return *this; }

    Alert* ShowAlert(AlertContent content) override {
        ShownAlert shown{std::move(content), suppressAlerts ? nullptr : std::make_unique<RecordingAlert>()};
        Alert* alert = shown.alert.get();
        alerts.push_back(std::move(shown));
        return alert;
    }

    // Clicks the single button of the `index`th dialog.
    void PressOk(std::size_t index = 0) {
        ShownAlert& shown = alerts.at(index);
        shown.content.ok.action(*shown.alert);
    }

    KeyfinchAPI* api = nullptr;
    bool suppressAlerts = false;
    std::function<void()> onShowLoadingPanel;
    std::function<void()> onSave;
    std::function<void()> onDisplay;

    std::vector<SavedData> saves;             // the record as each save wrote it
    std::vector<std::string> fetchedReplies;  // the text of each good fetch, as the list's store gets it
    ShiftCodeList shiftCodes;
    int displays = 0;
    std::vector<std::size_t> displayedCodes;
    bool loadingPanel = false;
    int loadingShown = 0;
    int refreshes = 0;
    std::vector<ShownAlert> alerts;

private:
    SavedData& saved_;
};

}  // namespace kftest
