/*
 * Creates the lines in timed batches: OnEnable takes the start position from the panel's offsets,
 * and Update counts time and places a batch under this object.
 */
#include "MatrixCodeSpawner.h"

#include <cassert>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace kf {

void MatrixCodeSpawner::Awake() {
    assert(matrixCodePrefab.Valid() && panel != nullptr);
}

void MatrixCodeSpawner::OnEnable() {
    // Read only on enabling, so a later change to the panel counts from the next enabling.
    const engine::RectTransform& area = panel->GetTransform();
    startPos = {area.OffsetMax().x, area.OffsetMin().y};
    totalRows = kRowsPerSpawn;
    currentPosition = startPos;
}

void MatrixCodeSpawner::Update() {
    T += static_cast<float>(GetScene().GetClock().DeltaTime());
    if (T < time) {
        return;
    }
    for (int row = 0; row < totalRows; ++row) {
        engine::GameObject& line = GetScene().Instantiate(matrixCodePrefab, GetGameObject());
        line.GetTransform().SetLocalPosition({currentPosition.x, currentPosition.y, 0});
        // At 50 apart, the twelfth line sits 550 below the first.
        currentPosition.y -= codeHeight;
    }
    T = 0;
    currentPosition = startPos;
}

}  // namespace kf
