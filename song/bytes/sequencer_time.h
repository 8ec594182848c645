// A song's time as the sequencer counts it: each tick adds its tempo to an accumulator that every
// 10 ms step empties by its period (division x 10000), and that saturates at
// ACCUMULATOR_CEILING, so a tick at a tempo within a period of the ceiling may cost less.
#pragma once

#include <cstdint>

#include "song/bytes/length_sum.h"

class SequencerTime {
public:
    explicit SequencerTime(uint16_t division);

    // Adds ticks at tempo; false, for good, once the time cannot be counted in 32 bits of ms.
    bool Add(uint64_t ticks, uint32_t tempo);
    const LengthSum &Sum() const { return sum_; }

private:
    bool AddUncapped(uint64_t ticks, uint32_t tempo);
    void Advance(uint64_t ticks, uint64_t tempo);

    LengthSum sum_;
    uint64_t period_;
    uint64_t phase_ = 0; // the accumulator when the next tick starts: the time so far modulo period_
};
