#pragma once
// What the code service client needs of the app controller (its code list, CodeListController,
// implements it): saving the app state, the code list it owns, the screen around a fetch, a fresh
// fetch, and the alert dialog.
// Every call comes from KeyfinchAPI's timed tasks or its dialog's button, on the main thread; the
// host outlives the client (both live in the same scene).
#include <string>

#include "app/model/Alert.h"
#include "app/model/ShiftCode.h"

namespace kf {

class CodeServiceHost {
public:
    virtual ~CodeServiceHost() = default;

    // Writes the whole SavedData to the save file. Called after every change the client makes to
    // the session fields; a failed save is the host's to report.
    virtual void SaveData() = 0;

    // The controller's code list. After a successful fetch the client has replaced its content
    // with the new records, in reply order, before it calls DisplayShiftCodes(); a failed fetch
    // leaves it untouched.
    virtual ShiftCodeList& ShiftCodes() = 0;

    // Sorts ShiftCodes(), detects a newly found code and rebuilds the rows. Called once per
    // successful fetch, after the list was replaced and before HideLoadingPanel().
    virtual void DisplayShiftCodes() = 0;

    // A fetch's outcome, for the list's freshness line and the stored copy: the good reply's text
    // (called after the list was replaced, before DisplayShiftCodes()), or a failed attempt.
    // `etag` is the reply's ETag header, empty when it had none.
    virtual void CodeListFetched(const std::string& /*replyText*/, const std::string& /*etag*/) {}
    virtual void CodeListFetchFailed() {}

    // The ETag of the list on screen, sent as If-None-Match; empty: ask for the whole list.
    virtual std::string ShownListEtag() const { return {}; }
    // The service answered 304 to that ETag: the list on screen is current. Called instead of
    // CodeListFetched and DisplayShiftCodes, before HideLoadingPanel().
    virtual void CodeListUnchanged() {}

    // A list (fetched or stored) is on screen that the user can go on using without the service.
    virtual bool HasListToShow() const { return false; }
    // The user chose to go on with that list after the fetch gave up ("SHOW SAVED LIST").
    virtual void ShowSavedList() {}

    // The loading panel: on at every attempt of a fetch, off after a successful one (it stays on
    // behind the connection-error dialog until the user chooses the list on screen).
    virtual void ShowLoadingPanel() = 0;
    virtual void HideLoadingPanel() = 0;

    // Brings the code list up to date: with consent, starts KeyfinchAPI::GetShiftCodes as a timed
    // task (the controller's or the client's; nobody waits for it). Called by the RETRY button of
    // the connection-error dialog, after the client has reset its retry count.
    virtual void Refresh() = 0;

    // Where the connection-error dialog is shown; ShowAlert may answer nullptr (suppressed).
    virtual AlertPresenter& Alerts() = 0;
};

}  // namespace kf
