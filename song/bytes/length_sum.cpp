/*
 * Sums tick stretches as whole ms plus a remainder, so rounding waits until a total is asked for.
 */
#include "song/bytes/length_sum.h"

bool LengthSum::Add(uint32_t ticks, uint32_t tempo) {
    uint32_t quotient = 0;
    uint32_t rest = 0;
    if (tooLong_ || MulDivChecked(ticks, tempo, divisor_, quotient, rest) != 0) {
        tooLong_ = true;
        return false;
    }
    ms_ += quotient;
    carry_ += rest; // both below divisor <= 65535000: no wrap
    // One subtraction is enough: two remainders, each below divisor_, add up to less than twice
    // divisor_.
    if (carry_ >= divisor_) {
        ++ms_;
        carry_ -= divisor_;
    }
    tooLong_ = ms_ > SONG_LENGTH_TOO_LONG;
    return !tooLong_;
}

uint32_t LengthSum::RoundedUp() const {
    const uint64_t ms = ms_ + (carry_ != 0 ? 1 : 0);
    return tooLong_ || ms > SONG_LENGTH_TOO_LONG ? SONG_LENGTH_TOO_LONG : static_cast<uint32_t>(ms);
}

uint32_t LengthSum::RoundedDown() const {
    return tooLong_ || ms_ > SONG_LENGTH_TOO_LONG ? SONG_LENGTH_TOO_LONG : static_cast<uint32_t>(ms_);
}
