/*
 * Maps window flags to Android's bit masks; a value outside the enum gives 0, which has no bit
 * set.
 */
#include "platform/AndroidBridge.h"

namespace platform {

std::int32_t AndroidWindowFlagValue(WindowFlag flag) {
    switch (flag) {
        case WindowFlag::Fullscreen:
            return 0x00000400;
        case WindowFlag::ForceNotFullscreen:
            return 0x00000800;
        case WindowFlag::DrawsSystemBarBackgrounds:
            // The cast keeps the top bit, so the result is negative.
            return static_cast<std::int32_t>(0x80000000u);
    }
    return 0;
}

}  // namespace platform
