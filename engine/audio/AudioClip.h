#pragma once
// A short sound held in memory as signed 16-bit samples, interleaved by channel. Loaded from a WAV
// file (any format SDL reads, converted). Plain data; safe to share read-only between threads.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/Result.h"

namespace engine {

struct AudioClip {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;

    static common::Result<AudioClip> LoadWav(const std::filesystem::path& path);
};

}  // namespace engine
