/*
 * Follows the loudness of each channel side in slices of about 1 ms. Measure gathers a peak that
 * may span several calls, and each full slice goes to CloseSlice, which turns the recent peaks
 * into a held level and publishes it in atomics. Read copies those atomics without a lock, so it
 * never holds up the measuring thread.
 */
#include "driver/level_meter.h"

#include <algorithm>
#include <cmath>

namespace {

// Fraction of the held level kept per 1 ms slice once the sound has fallen: about -0.45 dB/ms.
constexpr float releasePerSlice = 0.95f;

uint8_t ToLevel(float peak) {
    if (!(peak > 0.0f)) return 0; // also a NaN, which no conversion may meet
    // Full scale (1.0) is 127; the meters above take it through a logarithmic curve.
    const float scaled = std::min(peak, 1.0f) * 127.0f + 0.5f;
    // The added half rounds to nearest: 0.5 gives 64, and 1.0 gives 127.5, cut to 127.
    return static_cast<uint8_t>(scaled);
}

} // namespace

// 44100 Hz gives slices of 44 frames. The minimum of one frame keeps the loop in Measure advancing
// at rates below 1000.
LevelMeter::LevelMeter(int sampleRate) : sliceFrames_(static_cast<size_t>(std::max(sampleRate / 1000, 1))) {}

void LevelMeter::Measure(const float *const *buffers, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        // Stops at the end of the slice or the buffer: with slices of 44, 100 frames go as 44, 44
        // and 12, and the next call fills the remaining 32.
        const size_t take = std::min(frames - done, sliceFrames_ - framesInSlice_);
        for (int ch = 0; ch < channels; ++ch) {
            for (int side = 0; side < 2; ++side) {
                const float *samples = buffers[2 * ch + side] + done;
                float peak = slicePeak_[ch][side];
                for (size_t i = 0; i < take; ++i) peak = std::max(peak, std::fabs(samples[i]));
                slicePeak_[ch][side] = peak;
            }
        }
        done += take;
        framesInSlice_ += take;
        if (framesInSlice_ == sliceFrames_) CloseSlice();
    }
}

void LevelMeter::CloseSlice() {
    for (int ch = 0; ch < channels; ++ch) {
        uint8_t sides[2];
        for (int side = 0; side < 2; ++side) {
            auto &window = window_[ch][side];
            window[sliceIndex_] = slicePeak_[ch][side];
            slicePeak_[ch][side] = 0.0f;
            const float windowPeak = *std::max_element(window.begin(), window.end());
            // A peak of 1.0 holds while it is in the window, then falls to 0.95, level 121, on the
            // next silent slice.
            held_[ch][side] = std::max(windowPeak, held_[ch][side] * releasePerSlice);
            sides[side] = ToLevel(held_[ch][side]);
        }
        // Each value is whole by itself, but a reader may catch levels of two neighbouring slices
        // together.
        leftRight_[2 * ch].store(sides[0], std::memory_order_relaxed);
        leftRight_[2 * ch + 1].store(sides[1], std::memory_order_relaxed);
        level_[ch].store(std::max(sides[0], sides[1]), std::memory_order_relaxed);
    }
    framesInSlice_ = 0;
    sliceIndex_ = (sliceIndex_ + 1) % windowSlices;
}

void LevelMeter::Read(uint8_t *channelLevels, uint8_t *leftRight) const {
    for (int ch = 0; ch < channels; ++ch) {
        if (channelLevels != nullptr) channelLevels[ch] = level_[ch].load(std::memory_order_relaxed);
        if (leftRight != nullptr) {
            leftRight[2 * ch] = leftRight_[2 * ch].load(std::memory_order_relaxed);
            leftRight[2 * ch + 1] = leftRight_[2 * ch + 1].load(std::memory_order_relaxed);
        }
    }
}
