// How fast a song plays against its own tempo map, for the whole song: a fraction, so that a
// tempo asked for in beats per minute holds exactly. 1 plays the song as written.
#pragma once

#include <cstdint>

struct SongSpeed {
    static constexpr uint32_t slowestPercent = 10;
    static constexpr uint32_t fastestPercent = 1000;

    uint64_t times = 1; // the speed is times / per, both above 0
    uint64_t per = 1;

    // times / per in lowest terms; neither may be 0.
    static SongSpeed Of(uint64_t times, uint64_t per);
    static SongSpeed Percent(uint32_t percent);
    // The speed at which a song whose first tempo is tempoUs µs per quarter note starts at bpm.
    static SongSpeed ForTempo(uint32_t bpm, uint32_t tempoUs);

    bool AsWritten() const { return times == per; }
    bool WithinBounds() const { return times * 100 >= per * slowestPercent && times * 100 <= per * fastestPercent; }
    uint32_t RoundedPercent() const;
    // This speed kept within slowestPercent and fastestPercent.
    SongSpeed Bounded() const;
    // The speed steps whole tens of percent faster (or slower, for a negative count), bounded.
    SongSpeed Stepped(int tens) const;
};

// The speed --speed PERCENT or --tempo BPM asks of a song that starts at openingTempoUs µs per
// quarter note (0: not known); as written when neither is given (0) or the tempo is not known.
SongSpeed AskedSpeed(uint32_t percent, uint32_t bpm, uint32_t openingTempoUs);

// What a sequencer step of `worth` tempo units becomes at a speed (bounded): a step worth more
// units runs more ticks, so the song plays faster. At least 1, at most UINT32_MAX; 0 (a division of 0, whose ticks never come)
// stays 0.
uint32_t ScaledStepWorth(uint32_t worth, SongSpeed speed);
