#pragma once
// The component of the administrator's "SEND PUSH NOTIFICATION" row: a tap clicks and opens the
// push-notification dialog. Made by its template; main thread only.
#include "app/screen/CodeListHost.h"
#include "engine/core/Component.h"
#include "engine/ui/Button.h"

namespace kf {

class SendNotificationsRow : public engine::Component {
public:
    void ButtonPressed();

    engine::Button* button = nullptr;  // set by the template

protected:
    void Start() override;

public:
    CodeListHost* host = nullptr;  // set by the list view when it places the row
};

}  // namespace kf
