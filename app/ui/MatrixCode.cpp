/*
 * Builds a random line of text and moves it down frame by frame. Start generates the text from the
 * shape and the scene's random generator, so the shape has to be set before then. Update
 * afterwards only moves the line and checks whether it has left the area.
 */
#include "MatrixCode.h"

#include <cassert>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Utf8.h"
#include "engine/ui/Label.h"

namespace kf {

std::string_view MatrixCode::RandomCharacter(std::string_view characters, engine::Random& random) {
    // Split into whole characters first, so that a multi-byte one is never cut in half.
    std::vector<std::string_view> units;
    for (std::size_t at = 0; at < characters.size();) {
        const std::size_t next = engine::utf8::Next(characters, at);
        units.push_back(characters.substr(at, next - at));
        at = next;
    }
    if (units.empty()) {
        return {};
    }
    const int last = static_cast<int>(units.size()) - 1;
    // The result is a view into `characters`, so it must not outlive that text.
    return units[static_cast<std::size_t>(random.Range(0, last))];  // an empty range gives 0
}

std::string MatrixCode::GenerateCode(const Shape& shape, engine::Random& random) {
    // A chunk length below 1 turns chunking off, which also keeps the division below from dividing
    // by zero.
    const bool chunks = shape.codeChunks && shape.chunkLength >= 1;
    const int quotient = chunks ? shape.codeLength / shape.chunkLength : 0;
    const int separators = chunks ? quotient - 1 : 0;
    const int total = chunks ? shape.codeLength + quotient - 1 : shape.codeLength;
    std::string text;
    int inChunk = 0;
    int separatorsAdded = 0;
    // With length 8 and chunks of 4 there are 9 steps: four characters, a separator, four
    // characters. With length 10 there are 11, and the last two add nothing because the chunk is
    // full and the one separator is used.
    for (int step = 0; step < total; ++step) {
        if (!chunks || inChunk < shape.chunkLength) {
            text += RandomCharacter(shape.characters, random);
            ++inChunk;
        } else if (separatorsAdded < separators) {
            text += shape.separatorChar;
            ++separatorsAdded;
            inChunk = 0;
        }
    }
    return text;
}

void MatrixCode::Awake() {
    assert(codeText != nullptr);
}

void MatrixCode::Start() {
    const bool chunks = shape.codeChunks && shape.chunkLength >= 1;
    const int quotient = chunks ? shape.codeLength / shape.chunkLength : 0;
    // The same arithmetic as in GenerateCode; change both together.
    separatorsRequired = chunks ? quotient - 1 : 0;
    totalCodeLength = chunks ? shape.codeLength + quotient - 1 : shape.codeLength;
    codeText->SetText(GenerateCode(shape, GetScene().GetRandom()));
}

void MatrixCode::Update() {
    engine::RectTransform& rect = GetTransform();
    engine::Vec3 position = rect.LocalPosition();
    position.y -= fallSpeed * static_cast<float>(GetScene().GetClock().DeltaTime());
    rect.SetLocalPosition(position);
    // Gone once its top is below the bottom of the area it falls through.
    const engine::GameObject* parent = GetGameObject().GetParent();
    // The area reaches from y 0 down to minus the parent's height: a 50-high line in a 1000-high
    // parent goes once y is below -1050.
    const float floor = parent != nullptr ? -parent->GetTransform().Size().y : 0.0F;
    if (position.y < floor - rect.Size().y) {
        GetScene().Destroy(GetGameObject());
    }
}

}  // namespace kf
