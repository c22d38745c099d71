/*
 * Stands in for the code list's host by handing each operation to a std::function the test may
 * set. Two queries have a fallback when their hook is unset: the admin mode is Off and the time is
 * the real UTC time. Saved data and the ad requests are not hooks: the first is the test's own
 * object, the second a plain pointer that stays null until the test sets it.
 */
#pragma once
// A code-list host for tests: saved data and a clock the test owns, and each operation a hook the
// test may set (unset hooks do nothing).
#include <functional>
#include <memory>

#include "app/screen/CodeListHost.h"

namespace kf::testing_support {

class TestListHost final : public CodeListHost {
public:
    explicit TestListHost(SavedData& saved) : saved_(saved) {}

    SavedData& Saved() override { return saved_; }
    AdminMode ListAdminMode() const override { return adminMode ? adminMode() : AdminMode::Off; }
    // A test that compares dates must set this hook, or its result depends on the day it runs.
    common::DateTime Now() const override { return now ? now() : common::NowUtc(); }
    void DisplayShiftCodes() override { Call(displayShiftCodes); }
    void SaveData() override { Call(saveData); }
    void PlayClickSound() override { Call(playClickSound); }
    void ShowCodeDialog(std::shared_ptr<const ShiftCode> code) override {
        if (showCodeDialog) {
            showCodeDialog(std::move(code));
        }
    }
    void ShowNewCodeDialog() override { Call(showNewCodeDialog); }
    void ShowAdminNotificationDialog() override { Call(showAdminNotificationDialog); }
    InterstitialRequests* Ads() override { return ads; }

    std::function<AdminMode()> adminMode;
    std::function<common::DateTime()> now;
    std::function<void()> displayShiftCodes;
    std::function<void()> saveData;
    std::function<void()> playClickSound;
    std::function<void(std::shared_ptr<const ShiftCode>)> showCodeDialog;
    std::function<void()> showNewCodeDialog;
    std::function<void()> showAdminNotificationDialog;
    InterstitialRequests* ads = nullptr;

private:
    // Calling an empty std::function throws std::bad_function_call, hence the check.
    static void Call(const std::function<void()>& hook) {
        if (hook) {
            hook();
        }
    }

    // Held by reference, so the test sees changes at once and must keep the object alive as long
    // as the host.
    SavedData& saved_;
};

}  // namespace kf::testing_support
