#pragma once
// One line of code-like characters in the loading panel's falling decor: generated once when it
// starts, then drifting down at `fallSpeed` until it has left its parent's area, when it removes
// itself (the spawner that makes the lines removes none). Main thread only.
#include <string>
#include <string_view>

#include "engine/core/Component.h"

namespace engine {
class Label;
class Random;
}  // namespace engine

namespace kf {

class MatrixCode final : public engine::Component {
public:
    struct Shape {
        std::string characters = "0123456789";  // UTF-8, at least one character
        int codeLength = 0;
        std::string separatorChar = "-";
        bool codeChunks = false;
        int chunkLength = 1;  // at least 1 when chunks are on
    };

    // codeLength random characters, in chunks of chunkLength joined by the separator when chunks
    // are on (characters past the last whole chunk are not produced). The last character of the
    // set is never drawn, unless it is the only one.
    static std::string GenerateCode(const Shape& shape, engine::Random& random);
    // A character of the set at an index from 0 to length - 2.
    static std::string_view RandomCharacter(std::string_view characters, engine::Random& random);

    engine::Label* codeText = nullptr;  // set by the template
    Shape shape;
    float minInterval = 0;  // kept with the settings; the line does not use them
    float maxInterval = 0;
    float fallSpeed = 120;  // canvas units per second
    int separatorsRequired = 0;
    int totalCodeLength = 0;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
};

}  // namespace kf
