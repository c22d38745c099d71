#pragma once
// What the administrator's code editor asks of the code service client: start the creation, the
// change or the deletion of a code as a timed task that reports its own failures and refreshes
// the list on success. The builder binds them to KeyfinchAPI. Main thread only.
#include <functional>
#include <string>

namespace kf {

struct CodeChangeRequests {
    std::function<void(std::string jsonBody)> postShiftCode;
    std::function<void(std::string jsonBody, std::string ID)> patchShiftCode;
    std::function<void(std::string ID)> deleteShiftCode;
};

}  // namespace kf
