// The play status and the name while a real song plays: on the synthesizer with the recording
// driver measuring, and on the hosted synthesizer with meters estimated from what was sent.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "state/player_state.h"
#include <rered/rered.h>
#include <rered/rered_driver.h>
#include "tests/support/manual_timer.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_driver_control.h"
#include "tests/support/smf_builder.h"

namespace {

using Bytes16 = std::array<uint8_t, 16>;

// One note on channel 2 at full velocity, volume and expression, centred, held for 10 s.
std::string HeldNote() {
    return smf::Song(480, {smf::Track()
                               .Channel(0, 0xB2, {7, 127})
                               .Channel(0, 0xB2, {11, 127})
                               .Channel(0, 0xB2, {10, 64})
                               .NoteOn(0, 2, 60, 127)
                               .NoteOff(9600, 2, 60)
                               .End()});
}

class PlaybackStatusTest : public PlayerTest {
protected:
    void Open(const std::string &bytes) { ASSERT_EQ(SQPOPEN(WriteFile("song.mid", bytes).c_str(), nullptr), RERED_OK); }
    uint32_t Status() { return SQPGETPLAYSTATUS(levels.data(), overall.data(), volumes.data()); }
    std::string Name() {
        char buffer[64];
        const uint16_t n = SQPGETSEQNAME(buffer, sizeof buffer);
        return std::string(buffer, n);
    }

    RecordingDriver driver;
    ManualTimer timer; // outlives the fixture's own stop and close
    Bytes16 levels{};
    std::array<uint8_t, 2> overall{};
    Bytes16 volumes{};
};

TEST_F(PlaybackStatusTest, TheSynthesizerMetersWhatTheDriverMeasuredAMarginAgo) {
    Open(HeldNote());
    Bytes16 measured{};
    measured[2] = 127;
    std::array<uint8_t, 32> sides{};
    sides[4] = 255; // channel 2's left; its right stays 0
    driver.SetLevels(measured, sides);
    driver.SetDriveMargin(15); // lag 1: the newest entry

    ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 1), 0);
    ASSERT_EQ(Status(), 1u);
    EXPECT_EQ(levels, Bytes16{}) << "the ring is cleared at the start";
    EXPECT_EQ(volumes[2], 127);

    timer.AdvanceAndFire(10);
    ASSERT_EQ(Status(), 1u);
    EXPECT_EQ(levels[2], 126);
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(overall[0], 127);
    EXPECT_EQ(overall[1], 0);

    driver.SetDriveMargin(5); // lag 0: the oldest entry, not written yet
    ASSERT_EQ(Status(), 1u);
    EXPECT_EQ(levels[2], 0);

    driver.Lack({RERED_DRIVER_MARGIN_ENTRY});
    ASSERT_EQ(SQPPLAYSTOP(), 0);
    ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 0), 0);
    timer.AdvanceAndFire(10);
    ASSERT_EQ(Status(), 1u);
    EXPECT_EQ(levels[2], 126) << "without a margin entry the newest snapshot is shown";
    ASSERT_EQ(SQPPLAYSTOP(), 0);
    EXPECT_EQ(Status(), 0u);
    EXPECT_EQ(levels, Bytes16{});
}

TEST_F(PlaybackStatusTest, TheHostedSynthesizerEstimatesFromWhatWasSent) {
    Open(HeldNote());
    ASSERT_EQ(SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 1), 0);
    ASSERT_EQ(SQPSEQDRIVE(20), 0);
    ASSERT_EQ(Status(), 1u);
    for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(levels[ch], ch == 2 ? 111 : 0) << ch;
    EXPECT_EQ(overall[0], 50);
    EXPECT_EQ(overall[1], 50);
    EXPECT_EQ(volumes[2], 127);
    EXPECT_EQ(volumes[0], 100) << "the resets set every channel's volume to 100";
}

TEST_F(PlaybackStatusTest, ALateNameAppearsOncePlaybackPassesIt) {
    // Division 480 at 120 bpm: the name sits at 1 s.
    Open(smf::Song(480, {smf::Track().NoteOn(0, 0, 60, 90).TrackName(960, "Late").NoteOff(480, 0, 60).End()}));
    EXPECT_EQ(Name(), "");
    ASSERT_EQ(SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 0), 0);
    ASSERT_EQ(SQPSEQDRIVE(900), 0);
    EXPECT_EQ(Name(), "");
    ASSERT_EQ(SQPSEQDRIVE(200), 0);
    EXPECT_EQ(Name(), "Late");
    ASSERT_EQ(SQPLOCATE(500, 0, 0), 0);
    EXPECT_EQ(Name(), "") << "a locate to before the name forgets it";
}

} // namespace
