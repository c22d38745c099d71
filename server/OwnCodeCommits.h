#pragma once
// The steps by which this process's own commits moved the codes' change count (kept by triggers in
// the database and moved by every connection's changes). A watcher of that count uses them to tell
// a list that only this process changed, which its kept list already holds, from one that another
// connection changed too: own steps lead from the count it saw last to the count it sees now, and
// another connection's commit in between leaves a gap in them. A step is told as the count a commit
// found under the write lock and the count it left. Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>

namespace server {

class OwnCodeCommits {
public:
    // Runs `commit` (which throws when it fails) and, once it has returned, keeps the step from
    // `before` to `after` as this process's own. A look at the steps meanwhile waits for it, so a
    // count read just after the commit is never taken for another connection's.
    template <typename Run>
    void Commit(std::int64_t before, std::int64_t after, Run&& commit) {
        std::lock_guard lock(lock_);
        commit();
        if (after != before) {
            steps_[before] = after;
            if (steps_.size() > kKept) {
                steps_.erase(steps_.begin());  // nobody looked for long: that look reloads
            }
        }
    }

    // Whether own steps alone lead from `seen` to `current`. Forgets the steps that start before
    // `current`: counts only grow, so no later look needs them.
    bool LeadFromTo(std::int64_t seen, std::int64_t current);

private:
    // Enough for seconds of single commits between two looks; a watcher that stops looking (its
    // database unreadable) must not let them pile up.
    static constexpr std::size_t kKept = 4096;

    std::mutex lock_;
    std::map<std::int64_t, std::int64_t> steps_;  // count before -> count after
};

}  // namespace server
