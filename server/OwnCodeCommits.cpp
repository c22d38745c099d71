/*
 * Follows recorded steps from one count to another, then drops those no longer needed.
 */
#include "server/OwnCodeCommits.h"

namespace server {

bool OwnCodeCommits::LeadFromTo(std::int64_t seen, std::int64_t current) {
    std::lock_guard lock(lock_);
    std::int64_t reached = seen;
    // With steps 5 to 7 and 7 to 8, 5 reaches 8; without the second it stops at 7.
    while (reached != current) {
        const auto step = steps_.find(reached);
        if (step == steps_.end() || step->second <= reached) {
            break;
        }
        reached = step->second;
    }
    steps_.erase(steps_.begin(), steps_.lower_bound(current));
    return reached == current;
}

}  // namespace server
