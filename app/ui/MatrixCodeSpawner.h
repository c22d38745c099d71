#pragma once
// The falling decor behind the loading text: every `time` seconds it stacks twelve new lines from
// the line template downwards from the start position, `codeHeight` apart. It removes none; each
// line removes itself once it has fallen out of the area. Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Geometry.h"
#include "engine/core/Template.h"

namespace kf {

class MatrixCodeSpawner final : public engine::Component {
public:
    static constexpr int kRowsPerSpawn = 12;

    engine::Template matrixCodePrefab;    // set by the builder; carries a MatrixCode
    engine::GameObject* panel = nullptr;  // its offsets give the start position
    float codeHeight = 50;
    float time = 1;
    engine::Vec2 startPos{};
    float T = 0;
    int totalRows = kRowsPerSpawn;
    engine::Vec2 currentPosition{};

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;
};

}  // namespace kf
