#pragma once
// The last code list the service gave, kept in its own file beside the save file so that a start
// without a network still shows the codes the user had. Holds the reply text as it came (it is
// read again the same way as a fresh reply) and when it was fetched. Written atomically and
// readable by its owner only, like the save file. Main thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "app/model/SaveFile.h"
#include "common/DateTime.h"
#include "common/Result.h"

namespace kf {

class SavedCodeList {
public:
    struct Entry {
        std::string replyText;
        common::DateTime fetchedAt;
        std::string etag;  // the reply's ETag, empty when it had none
    };

    explicit SavedCodeList(std::filesystem::path path);

    bool Exists() const { return file_.Exists(); }
    common::Status Write(std::string_view replyText, common::DateTime fetchedAt,
                         std::string_view etag = {}) const;
    // The stored list; an error when there is none or the file cannot be taken in.
    common::Result<Entry> Read() const;
    common::Status Delete() const { return file_.Delete(); }

private:
    SaveFile file_;
};

}  // namespace kf
