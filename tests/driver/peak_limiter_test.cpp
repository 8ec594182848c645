#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/peak_limiter.h"

namespace {

constexpr int rate = 44100;

// Interleaved stereo: a sine on the left, noise on the right, both at the amplitude given
// for each frame.
std::vector<float> Signal(const std::vector<float> &amplitudes) {
    std::vector<float> samples(2 * amplitudes.size());
    uint32_t noise = 12345;
    for (size_t i = 0; i < amplitudes.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
        samples[2 * i] = amplitudes[i] * static_cast<float>(std::sin(2 * M_PI * 110.0 * static_cast<double>(i) / rate));
        samples[2 * i + 1] = amplitudes[i] * white;
    }
    return samples;
}

// Runs the samples through a fresh limiter in blocks of the sizes given, in turn.
std::vector<float> Limit(std::vector<float> samples, const std::vector<size_t> &blocks) {
    PeakLimiter limiter(rate);
    size_t done = 0;
    for (size_t b = 0; done < samples.size() / 2; ++b) {
        const size_t take = std::min(blocks[b % blocks.size()], samples.size() / 2 - done);
        limiter.Process(samples.data() + 2 * done, take);
        done += take;
    }
    return samples;
}

} // namespace

TEST(PeakLimiter, NoSampleOfALoudSignalLeavesAboveTheThreshold) {
    // Silence, a sudden burst at +18 dBFS, a long stretch at +6 dBFS, and single-frame spikes.
    std::vector<float> amplitudes(rate, 0.0f);
    for (size_t i = 1000; i < 3000; ++i) amplitudes[i] = 8.0f;
    for (size_t i = 3000; i < 40000; ++i) amplitudes[i] = 2.0f;
    for (size_t i = 40000; i < amplitudes.size(); i += 997) amplitudes[i] = 30.0f;
    const std::vector<float> input = Signal(amplitudes);
    const std::vector<float> output = Limit(input, {512});

    float loudest = 0.0f;
    for (const float sample : output) loudest = std::max(loudest, std::fabs(sample));
    EXPECT_LE(loudest, PeakLimiter::threshold);
    EXPECT_GT(loudest, 0.9f * PeakLimiter::threshold) << "limited, not silenced";
    EXPECT_EQ(Limit(input, {1, 7, 1024, 333}), output) << "the blocks the audio comes in change nothing";
}

TEST(PeakLimiter, QuietAudioPassesBitForBitOnlyDelayed) {
    // Just below the threshold, then a loud moment, then quiet again for longer than the release.
    std::vector<float> amplitudes(2 * rate, 0.96f);
    for (size_t i = rate / 2; i < rate / 2 + 100; ++i) amplitudes[i] = 4.0f;
    const std::vector<float> input = Signal(amplitudes);
    const std::vector<float> output = Limit(input, {441, 1000});
    const size_t delay = PeakLimiter(rate).DelayFrames();
    EXPECT_GE(delay, size_t{rate / 1000}) << "a look-ahead of some milliseconds";
    EXPECT_LE(delay, size_t{rate / 100});

    for (size_t i = 0; i < 2 * delay; ++i) ASSERT_EQ(output[i], 0.0f) << "the delay starts silent";
    const auto passes = [&](size_t from, size_t to) {
        for (size_t frame = from; frame < to; ++frame) {
            for (size_t side = 0; side < 2; ++side) {
                if (output[2 * (frame + delay) + side] != input[2 * frame + side]) return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(passes(0, rate / 2 - delay)) << "untouched up to the look-ahead before the loud moment";
    EXPECT_FALSE(passes(rate / 2, rate / 2 + 100));
    EXPECT_TRUE(passes(rate + rate / 2, 2 * rate - delay)) << "untouched again once the gain is back";
}
