/*
 * Does the arithmetic of a playing speed in whole numbers, as a reduced fraction, so that nothing
 * is rounded before a percent or a step's worth is asked for. AskedSpeed picks where the speed
 * comes from, a percent going before a tempo, and ScaledStepWorth applies it to a sequencer step.
 */
#include "render/song_speed.h"

#include <algorithm>
#include <numeric>

SongSpeed SongSpeed::Of(uint64_t times, uint64_t per) {
    const uint64_t common = std::gcd(times, per);
    return common == 0 ? SongSpeed{} : SongSpeed{times / common, per / common};
}

SongSpeed SongSpeed::Percent(uint32_t percent) { return Of(std::max<uint32_t>(percent, 1), 100); }

// At 120 bpm, a song of 600000 µs per beat gets 72000000 / 60000000, reduced to 6 / 5.
SongSpeed SongSpeed::ForTempo(uint32_t bpm, uint32_t tempoUs) {
    // bpm beats a minute last 60000000 / bpm µs each; the song's last tempoUs.
    return Of(uint64_t{std::max<uint32_t>(bpm, 1)} * std::max<uint32_t>(tempoUs, 1), 60000000).Bounded();
}

uint32_t SongSpeed::RoundedPercent() const { return static_cast<uint32_t>((times * 100 + per / 2) / per); }

SongSpeed SongSpeed::Bounded() const {
    if (WithinBounds()) return *this;
    return Percent(times * 100 < per * slowestPercent ? slowestPercent : fastestPercent);
}

// Rounds to the nearest ten first: 67 percent becomes 70, so one step up gives 80 and one down 60.
// Signed, so that a large negative count clamps to the slowest.
SongSpeed SongSpeed::Stepped(int tens) const {
    const int64_t percent = (static_cast<int64_t>(RoundedPercent()) + 5) / 10 * 10 + int64_t{tens} * 10;
    return Percent(static_cast<uint32_t>(std::clamp<int64_t>(percent, slowestPercent, fastestPercent)));
}

SongSpeed AskedSpeed(uint32_t percent, uint32_t bpm, uint32_t openingTempoUs) {
    if (percent != 0) return SongSpeed::Percent(percent);
    if (bpm == 0 || openingTempoUs == 0) return SongSpeed{};
    return SongSpeed::ForTempo(bpm, openingTempoUs);
}

// Rounds to the nearest unit, a half upwards: 25 at 3 / 2 gives (75 + 1) / 2 = 38.
uint32_t ScaledStepWorth(uint32_t worth, SongSpeed speed) {
    if (worth == 0) return 0;
    // Within the bounds, times is at most 10 x per <= 6e8: the product stays far below 2^64.
    const uint64_t scaled = (uint64_t{worth} * speed.times + speed.per / 2) / speed.per;
    return static_cast<uint32_t>(std::clamp<uint64_t>(scaled, 1, UINT32_MAX));
}
