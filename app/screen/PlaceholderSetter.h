#pragma once
// The component of the placeholder row shown when no code passes the switches: says why the list
// is empty, and clicks when tapped. Made by its template; main thread only.
#include "app/screen/CodeListHost.h"
#include "engine/core/Component.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"

namespace kf {

class PlaceholderSetter : public engine::Component {
public:
    // Set by the template.
    engine::Label* placeholderTMP = nullptr;
    engine::Button* button = nullptr;

protected:
    void Start() override;

public:
    CodeListHost* host = nullptr;  // set by the list view when it places the row
};

}  // namespace kf
