/*
 * Checks the level meter without a synthesizer, on buffers made by hand. Feed hands blocks of
 * constant samples to the meter and Read takes its current levels, so each test builds up time
 * through successive feeds. The low rates keep the arithmetic small: at 1000 Hz one frame is one
 * millisecond.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/level_meter.h"

namespace {

// Feeds ms of audio at 1000 Hz (one frame per ms): the given channel's left side at value,
// everything else silent.
void Feed(LevelMeter &meter, int ms, int channel, float left) {
    // Two planes per channel, left at 2 * channel and right after it.
    std::vector<std::vector<float>> planes(32, std::vector<float>(static_cast<size_t>(ms), 0.0f));
    for (float &sample : planes[2 * channel]) sample = left;
    std::vector<const float *> buffers;
    for (const auto &plane : planes) buffers.push_back(plane.data());
    meter.Measure(buffers.data(), static_cast<size_t>(ms));
}

struct Reading {
    uint8_t channels[16];
    uint8_t leftRight[32];
};

Reading Read(const LevelMeter &meter) {
    Reading reading{};
    meter.Read(reading.channels, reading.leftRight);
    return reading;
}

} // namespace

TEST(LevelMeter, HoldsThePeakForTenMillisecondsThenReleases) {
    LevelMeter meter(1000);
    Feed(meter, 1, 5, -0.5f); // one loud millisecond, negative: the size counts
    Reading reading = Read(meter);
    // Half of full scale is 0.5 * 127 = 63.5, which is expected as 64.
    EXPECT_EQ(reading.channels[5], 64);
    EXPECT_EQ(reading.leftRight[10], 64);
    EXPECT_EQ(reading.leftRight[11], 0) << "the right side stayed silent";
    for (int ch = 0; ch < 16; ++ch) {
        if (ch != 5) {
            EXPECT_EQ(reading.channels[ch], 0) << ch;
        }
    }
    Feed(meter, 9, 5, 0.0f);
    EXPECT_EQ(Read(meter).channels[5], 64) << "still inside the 10 ms window";
    // Now 20 ms have passed in all, so the loud one has left the window.
    Feed(meter, 10, 5, 0.0f);
    const uint8_t released = Read(meter).channels[5];
    EXPECT_LT(released, 64) << "past the window the level falls";
    EXPECT_GT(released, 20) << "but not at once";
    Feed(meter, 200, 5, 0.0f);
    EXPECT_EQ(Read(meter).channels[5], 0);
}

TEST(LevelMeter, ScalesToFullLevelAndCarriesPartialSlicesAcrossCalls) {
    LevelMeter meter(4000); // slices of 4 frames
    Feed(meter, 2, 0, 3.0f); // above full scale: capped
    EXPECT_EQ(Read(meter).channels[0], 0) << "the slice is not complete yet";
    Feed(meter, 2, 0, 0.0f);
    // The loud half of the slice came in the earlier call, so its peak must have been carried
    // over; 3.0 is capped to 127.
    EXPECT_EQ(Read(meter).channels[0], 127);
}
