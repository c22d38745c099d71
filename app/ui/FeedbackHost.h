#pragma once
// What the rating panel calls on the rest of the screen: saving the state it changes, the support
// mail it offers after a low rating, and the alert dialogs it shows. The controller's menu part
// (AppMenu) implements it; the builder hands it to the panel. Main thread only.
#include "app/model/Alert.h"

namespace kf {

class FeedbackHost {
public:
    virtual ~FeedbackHost() = default;

    virtual void SaveData() = 0;
    virtual void SendEmail() = 0;
    virtual AlertPresenter& Alerts() = 0;
};

}  // namespace kf
