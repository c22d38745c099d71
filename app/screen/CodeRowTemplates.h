#pragma once
// The templates of the list's rows: a code card, the placeholder card and the administrator's two
// action cards, drawn on the dark theme with the colours and sizes of the settings. Each builds
// one row and wires its component's label and button fields. Made once by the scene builder;
// main thread only.
#include "app/model/SceneSettings.h"
#include "app/screen/CodeListView.h"

namespace kf {

CodeListTemplates MakeCodeRowTemplates(const ShiftCodePanelSetterSettings& rowSettings,
                                       const CodeListThemeSettings& theme);

}  // namespace kf
