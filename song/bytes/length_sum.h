// A length in ms summed exactly from stretches of ticks at a tempo: whole ms and a remainder in
// units of 1/divisor ms, so no stretch rounds on its own.
#pragma once

#include <cstdint>

#include "song/bytes/midi_structure.h"

class LengthSum {
public:
    // divisor: the song's division × 1000 (a tick at tempo t lasts t / divisor ms).
    explicit LengthSum(uint32_t divisor) : divisor_(divisor) {}

    // Adds ticks at tempo; false, for good, once the total cannot be counted in 32 bits of ms
    // (a divisor of 0 included).
    bool Add(uint32_t ticks, uint32_t tempo);
    // The total rounded up, or SONG_LENGTH_TOO_LONG.
    uint32_t RoundedUp() const;
    // The total rounded down, or SONG_LENGTH_TOO_LONG.
    uint32_t RoundedDown() const;

private:
    const uint32_t divisor_;
    uint64_t ms_ = 0;
    uint32_t carry_ = 0; // below divisor_
    bool tooLong_ = false;
};
