/*
 * Moves the saved data and the last code-list reply between memory and two files in the
 * application's data folder. Wire has to come before Awake, which builds the two paths that the
 * other methods use. LoadData fills the shared SavedData and SaveData writes it out whole. The
 * reply text and its ETag enter the members through ListFetched or TakeStoredList, and StoreList
 * writes them from there.
 */
#include "SaveKeeper.h"

#include <cassert>
#include <utility>

#include "app/model/Alert.h"
#include "app/model/Log.h"
#include "app/model/SaveFile.h"
#include "app/model/SavedCodeList.h"
#include "app/screen/AppTexts.h"
#include "app/service/KeyfinchAPI.h"
#include "app/service/ServiceReplies.h"
#include "engine/core/Application.h"

namespace kf {
namespace {

constexpr std::string_view kSaveFileName = "saveData.txt";
constexpr std::string_view kCodeListCacheFileName = "codeListCache.json";

}  // namespace

void SaveKeeper::Wire(SavedData& savedData, engine::Application& application, KeyfinchAPI& api,
                      AlertPresenter& alerts, Log& log) {
    // Only the addresses are kept, so all five objects must outlive this component.
    savedData_ = &savedData;
    application_ = &application;
    api_ = &api;
    alerts_ = &alerts;
    log_ = &log;
}

void SaveKeeper::Awake() {
    assert(savedData_ != nullptr && application_ != nullptr && api_ != nullptr && alerts_ != nullptr &&
           log_ != nullptr && "the scene builder wires the save keeper");
    const std::filesystem::path folder(application_->persistentDataPath);
    savePath_ = folder / kSaveFileName;
    codeListCachePath_ = folder / kCodeListCacheFileName;
}

void SaveKeeper::SaveData() {
    const common::Status written = SaveFile(savePath_).Write(savedData_->ToJson());
    if (written) {
        return;
    }
    log_->Error(std::string(texts::kErrorSavingLog) + written.error());
    ShowErrorAlert(texts::kUnableToSaveTitle, written.error());
}

void SaveKeeper::LoadData() {
    const SaveFile file(savePath_);
    if (!file.Exists()) {
        return;  // a fresh install keeps the packaged values
    }
    const common::Result<std::string> text = file.Read();
    if (!text) {
        // Keep what is there out of the way of the saves that follow, so it can still be recovered.
        if (const common::Status moved = file.MoveAside(); !moved) {
            log_->Warn(moved.error());
        }
        ShowErrorAlert(texts::kUnreadableSaveTitle, text.error());
        return;
    }
    // Text that cannot be taken in is moved aside before ClearAllData starts, because that task
    // deletes whatever is at savePath_.
    if (const common::Status taken = savedData_->OverwriteFromJson(*text); !taken) {
        log_->Warn(std::string(texts::kJsonOverwriteLog) + taken.error());
        if (const common::Status moved = file.MoveAside(); !moved) {
            log_->Warn(moved.error());
        }
        StartTask(ClearAllData());
        return;
    }
    // This follows the overwrite so that the version read from the file is the one compared. Any
    // difference wipes the data, a step back to an older version included.
    if (savedData_->version != application_->version) {
        StartTask(ClearAllData());
    }
}

engine::Task SaveKeeper::ClearAllData() {
    // Resumes once the deletion's first attempt has ended, also when it failed and retries.
    co_await StartTask(api_->DeleteSession());
    // A failed deletion is logged and the wipe goes on; SaveData below still writes the cleared
    // data to the same path.
    if (const common::Status deleted = SaveFile(savePath_).Delete(); !deleted) {
        log_->Warn(deleted.error());
    }
    if (const common::Status deleted = SavedCodeList(codeListCachePath_).Delete(); !deleted) {
        log_->Warn(deleted.error());
    }
    shownEtag_.clear();
    // Clearing has to precede the save: SaveData writes what is in memory, so the other order
    // would put the old data back on disk.
    savedData_->Clear(application_->version);
    SaveData();
    log_->Print(std::string(texts::kDataClearedLog));
}

std::optional<SaveKeeper::StoredList> SaveKeeper::TakeStoredList() {
    const SavedCodeList cache(codeListCachePath_);
    if (!cache.Exists()) {
        return std::nullopt;
    }
    common::Result<SavedCodeList::Entry> entry = cache.Read();
    if (!entry) {
        log_->Warn(entry.error());
        return std::nullopt;
    }
    SkippedCodes skipped;
    // The cache holds the reply text, so it goes through the reply parser again. Codes the parser
    // skips are logged and the others are still returned.
    common::Result<ShiftCodeList> codes = ParseCodeListReply(entry->replyText, &skipped);
    if (!codes) {
        log_->Warn(codeListCachePath_.string() + ": " + codes.error());
        return std::nullopt;
    }
    if (skipped.count > 0) {
        log_->Warn(codeListCachePath_.string() + ": " + skipped.Text());
    }
    // The members change only once parsing has succeeded, so a bad cache leaves them as they were.
    // fetchedAt is not moved from and can still be read below.
    shownReplyText_ = std::move(entry->replyText);
    shownEtag_ = std::move(entry->etag);
    return StoredList{.codes = std::move(*codes), .fetchedAt = entry->fetchedAt};
}

void SaveKeeper::ListFetched(std::string replyText, std::string etag) {
    shownReplyText_ = std::move(replyText);
    shownEtag_ = std::move(etag);
}

void SaveKeeper::StoreList(common::DateTime at) {
    // Only a convenience for the next start: a failed write is logged, the list is still good.
    if (const common::Status written =
            SavedCodeList(codeListCachePath_).Write(shownReplyText_, at, shownEtag_);
        !written) {
        log_->Warn(written.error());
    }
}

void SaveKeeper::ShowErrorAlert(std::string_view title, const std::string& description) {
    // The button's handler captures nothing, so the dialog does not depend on this object's
    // lifetime.
    alerts_->ShowAlert({.title = std::string(title),
                        .body = description,
                        .ok = {std::string(texts::kOk), [](Alert& dialog) { dialog.Hide(); }},
                        .no = std::nullopt,
                        .height = texts::kDialogHeight});
}

}  // namespace kf
