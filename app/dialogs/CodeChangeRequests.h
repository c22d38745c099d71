#pragma once
// What the administrator's code editor asks of the code service client: start the creation, the
// change or the deletion of a code as a timed task that reports its own failures and refreshes
// the list on success, then runs `done` (never after a failure). The screen's controller
// implements it over KeyfinchAPI; the builder hands it to the editor. Main thread only.
#include <functional>
#include <string>

namespace kf {

class CodeChangeRequests {
public:
    virtual ~CodeChangeRequests() = default;

    using Done = std::function<void()>;
    virtual void PostShiftCode(std::string jsonBody, Done done) = 0;
    virtual void PatchShiftCode(std::string jsonBody, std::string ID, Done done) = 0;
    virtual void DeleteShiftCode(std::string ID, Done done) = 0;
};

}  // namespace kf
