#pragma once
// Builds the code list's parts into the screen: the bar with the two filter switches under the
// alerts bar and the list's freshness line under it (the list's area moves down to make room) and the row
// templates the controller rebuilds the list from. The screen builder binds the switches. Main thread only,
// while the scene is built.
#include "app/screen/CodeListView.h"

namespace engine {
class GameObject;
class Label;
}  // namespace engine

namespace kf {

class ListStatusBand;
class ToggleSwitch;
struct SceneSettings;

struct CodeListParts {
    CodeListTemplates templates;
    ToggleSwitch& showUsed;
    ToggleSwitch& showExpired;
    engine::Label& listStatus;   // the line under the switches saying how fresh the list is
    ListStatusBand& statusBand;  // that line's band, with its RETRY button
};

namespace code_list_paths {
inline constexpr const char* kFilterBar = "Canvas/FilterBar";
inline constexpr const char* kShowUsedSwitch = "Canvas/FilterBar/ShowUsedSwitch";
inline constexpr const char* kShowExpiredSwitch = "Canvas/FilterBar/ShowExpiredSwitch";
inline constexpr const char* kListStatus = "Canvas/ListStatus";
inline constexpr const char* kListRetry = "Canvas/ListStatus/RetryButton";
}  // namespace code_list_paths

inline constexpr const char* kShowUsedCaption = "SHOW USED";
inline constexpr const char* kShowExpiredCaption = "SHOW EXPIRED";
inline constexpr const char* kListRetryCaption = "RETRY";

// `codeArea` is the object holding the list's scroll view, a child of `canvas` stretched over it
// with a top inset; the bar takes the top of that area.
CodeListParts BuildCodeListParts(engine::GameObject& canvas, engine::GameObject& codeArea,
                                 const SceneSettings& settings);

}  // namespace kf
