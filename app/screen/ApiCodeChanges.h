#pragma once
// The administrator's code changes run by the code service client: each starts as the client's
// own timed task, so it outlives the dialog that asked for it. Main thread only.
#include <string>
#include <utility>

#include "app/dialogs/CodeChangeRequests.h"
#include "app/service/KeyfinchAPI.h"

namespace kf {

class ApiCodeChanges final : public CodeChangeRequests {
public:
    // `api` must outlive this object.
    explicit ApiCodeChanges(KeyfinchAPI& api) : api_(api) {}

    void PostShiftCode(std::string jsonBody, Done done) override {
        api_.StartTask(api_.PostShiftCode(std::move(jsonBody), std::move(done)));
    }
    void PatchShiftCode(std::string jsonBody, std::string ID, Done done) override {
        api_.StartTask(api_.PatchShiftCode(std::move(jsonBody), std::move(ID), std::move(done)));
    }
    void DeleteShiftCode(std::string ID, Done done) override {
        api_.StartTask(api_.DeleteShiftCode(std::move(ID), std::move(done)));
    }

private:
    KeyfinchAPI& api_;
};

}  // namespace kf
