#pragma once
// The app's files in its data folder: the save file that holds SavedData whole (written after
// every change, read once at start, wiped when the version changed or the text cannot be taken in)
// and the stored copy of the last good code list with its ETag, which the next start shows at
// once. A failed save says so in a dialog; a failed cache write is only logged. Built and wired by
// the scene builder. Main thread only.
#include <filesystem>
#include <optional>
#include <string>

#include "app/model/SavedData.h"
#include "app/model/ShiftCode.h"
#include "common/DateTime.h"
#include "engine/core/Component.h"
#include "engine/core/Task.h"

namespace engine {
class Application;
}

namespace kf {

class AlertPresenter;
class KeyfinchAPI;
class Log;

class SaveKeeper final : public engine::Component {
public:
    void Wire(SavedData& savedData, engine::Application& application, KeyfinchAPI& api,
              AlertPresenter& alerts, Log& log);

    // The save file.
    void SaveData();
    void LoadData();
    // Ends the session with the code service, then wipes the save file and the stored list.
    engine::Task ClearAllData();

    // The stored list, read once at start: its codes and when they were fetched; nothing when
    // there is none or it cannot be read (logged).
    struct StoredList {
        ShiftCodeList codes;
        common::DateTime fetchedAt;
    };
    std::optional<StoredList> TakeStoredList();
    // The list on screen came from this reply (with its ETag, empty when the service sent none).
    void ListFetched(std::string replyText, std::string etag);
    // Keeps the list on screen as fetched `at`.
    void StoreList(common::DateTime at);
    // The ETag of the list on screen.
    const std::string& ShownEtag() const { return shownEtag_; }

protected:
    void Awake() override;

private:
    void ShowErrorAlert(std::string_view title, const std::string& description);

    SavedData* savedData_ = nullptr;
    engine::Application* application_ = nullptr;
    KeyfinchAPI* api_ = nullptr;
    AlertPresenter* alerts_ = nullptr;
    Log* log_ = nullptr;

    std::filesystem::path savePath_;
    std::filesystem::path codeListCachePath_;  // beside the save file
    std::string shownReplyText_;               // the reply the list on screen was read from
    std::string shownEtag_;
};

}  // namespace kf
