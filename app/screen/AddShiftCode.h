#pragma once
// The component of the administrator's "ADD NEW CODE" row: a tap clicks and opens the code editor
// for a new code. Made by its template; main thread only.
#include "app/screen/CodeListHost.h"
#include "engine/core/Component.h"
#include "engine/ui/Button.h"

namespace kf {

class AddShiftCode : public engine::Component {
public:
    void ButtonClicked();

    engine::Button* button = nullptr;  // set by the template

protected:
    void Start() override;

public:
    CodeListHost* host = nullptr;  // set by the list view when it places the row
};

}  // namespace kf
