#include "song/bytes/sequencer_time.h"

#include <algorithm>

namespace {

constexpr uint64_t NEVER = UINT64_MAX;
constexpr uint64_t STEP_MS = 10;

// The smallest x with low <= (a * x) mod m <= high (0 <= low <= high < m), or NEVER: Euclid's
// steps on (a, m), so it never walks the ticks one by one.
uint64_t FirstMultipleIn(uint64_t a, uint64_t m, uint64_t low, uint64_t high) {
    if (low == 0) return 0;
    a %= m;
    if (a == 0) return NEVER;
    const uint64_t k = (low + a - 1) / a;
    if (k * a <= high) return k;
    // No multiple of a lies in [low, high] before the first wrap: find how many wraps it takes.
    const uint64_t wraps = FirstMultipleIn(m % a, a, a - high % a, a - low % a);
    return wraps == NEVER ? NEVER : (m * wraps + low + a - 1) / a;
}

} // namespace

SequencerTime::SequencerTime(uint16_t division) : sum_(uint32_t{division} * 1000), period_(division * STEP_MS * 1000) {}

bool SequencerTime::AddUncapped(uint64_t ticks, uint32_t tempo) {
    Advance(ticks, tempo);
    for (; ticks > UINT32_MAX; ticks -= UINT32_MAX) {
        if (!sum_.Add(UINT32_MAX, tempo)) return false;
    }
    return sum_.Add(static_cast<uint32_t>(ticks), tempo);
}

void SequencerTime::Advance(uint64_t ticks, uint64_t tempo) {
    if (period_ != 0) phase_ = (phase_ + ticks % period_ * (tempo % period_)) % period_;
}

bool SequencerTime::Add(uint64_t ticks, uint32_t tempo) {
    if (period_ == 0 || tempo + period_ - 1 <= ACCUMULATOR_CEILING) return AddUncapped(ticks, tempo);
    // A tick starting above `free` meets the ceiling and costs only what is left below it; the
    // phase then stands at the ceiling's, and the ticks from there repeat in a cycle.
    const uint64_t free = ACCUMULATOR_CEILING - tempo;
    const auto ticksBeforeCapped = [&](uint64_t phase) {
        return phase > free ? 0 : FirstMultipleIn(tempo % period_, period_, free + 1 - phase, period_ - 1 - phase);
    };
    const auto capped = [&] { return static_cast<uint32_t>(ACCUMULATOR_CEILING - phase_); };
    bool cycled = false;
    while (ticks > 0) {
        const uint64_t whole = std::min(ticksBeforeCapped(phase_), ticks);
        if (!AddUncapped(whole, tempo)) return false;
        ticks -= whole;
        if (ticks == 0) break;
        if (!AddUncapped(1, capped())) return false;
        --ticks;
        if (cycled || ticks == 0) continue;
        cycled = true;
        const uint64_t before = ticksBeforeCapped(phase_);
        if (before == NEVER) continue;
        // Whole cycles at once: `before` ticks at the tempo and one capped, back where it began.
        const uint64_t start = phase_;
        Advance(before, tempo);
        const uint32_t cappedCost = capped();
        phase_ = start;
        const uint64_t cycles = ticks / (before + 1);
        if (!AddUncapped(cycles * before, tempo)) return false;
        if (!AddUncapped(cycles, cappedCost)) return false;
        phase_ = start;
        ticks -= cycles * (before + 1);
    }
    return true;
}
