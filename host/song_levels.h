// The levels of a rendered song, 10 ms at a time, and what labels them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/song_text.h"

constexpr uint32_t levelFrameMs = 10;

// Peaks of the last 10 ms on a scale where 127 is full scale (1.0).
struct LevelFrame {
    std::array<uint8_t, 16> channels{}; // as the synthesizer measures each channel
    uint8_t left = 0;                   // of the mixed output
    uint8_t right = 0;
};

struct SongLevels {
    std::string title; // printable UTF-8; empty when the song names none
    ChannelPrograms programs{};
    std::vector<LevelFrame> frames;
};

// A peak of full scale 1.0 on the frames' scale.
inline uint8_t LevelOfPeak(float peak) {
    if (!(peak > 0.0f)) return 0;
    return static_cast<uint8_t>((peak < 1.0f ? peak : 1.0f) * 127.0f + 0.5f);
}
