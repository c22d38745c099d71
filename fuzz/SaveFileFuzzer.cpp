// The save file may be damaged, edited by hand or restored from anywhere; reading it must end in
// loaded data or an error the app turns into cleared data, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/model/SavedData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kf::SavedData saved = kf::SavedData::Packaged("1.2");
    if (saved.OverwriteFromJson(text).ok()) {
        // What was taken in is read back as the app reads it on start.
        (void)saved.TimeLostFocusDateTime();
        (void)saved.AccessTokenExpiryDateTime();
        (void)saved.RefreshTokenExpiryDateTime();
        (void)saved.MostRecentCodeDateTime();
        (void)saved.ToJson();
    }
    return 0;
}
