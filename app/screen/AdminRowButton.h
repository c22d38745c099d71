#pragma once
// The component of an administrator's row ("ADD NEW CODE", "SEND PUSH NOTIFICATION"): a tap clicks
// and runs the row's action on the screen, the code editor for a new code or the push dialog. Made
// by its template, which sets the button and the action; main thread only.
#include "app/screen/CodeListHost.h"
#include "engine/core/Component.h"
#include "engine/ui/Button.h"

namespace kf {

class AdminRowButton : public engine::Component {
public:
    using Action = void (CodeListHost::*)();

    void ButtonClicked();

    engine::Button* button = nullptr;  // set by the template
    Action action = nullptr;           // set by the template
    CodeListHost* host = nullptr;      // set by the list view when it places the row

protected:
    void Start() override;
};

}  // namespace kf
