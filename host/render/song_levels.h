// The levels of a rendered song, 10 ms at a time, and what labels them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rered/rered_render.h>
#include "render/song_text.h"

constexpr uint32_t levelFrameMs = RERED_RENDER_STEP_MS;

// Peaks of the last 10 ms on a scale where 127 is full scale (1.0), as the engine keeps them.
using LevelFrame = rered_render_level;

struct SongLevels {
    std::string title; // printable UTF-8; empty when the song names none
    ChannelPrograms programs{};
    std::vector<LevelFrame> frames;
};
