// How fast play and render take a song: --speed PERCENT or --tempo BPM, for the whole song.
#pragma once

#include <cstdint>
#include <vector>

#include "host/options/command_options.h"
#include "render/song_speed.h"

struct SpeedRequest {
    uint32_t percent = 0; // 0: none given
    uint16_t bpm = 0;     // the song's first tempo in beats per minute; 0: none given

    // The speed asked of a song that starts at openingTempoUs µs per quarter note (0: not known).
    SongSpeed For(uint32_t openingTempoUs) const { return AskedSpeed(percent, bpm, openingTempoUs); }
};

// --speed and --tempo; the second of them given is refused as a usage error.
std::vector<Option> SpeedOptionRows(SpeedRequest &request);
