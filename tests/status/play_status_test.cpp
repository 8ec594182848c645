/*
 * Tests SQPGETPLAYSTATUS by setting the player's fields directly and comparing the three buffers
 * it fills: a level per channel, the left and right overall levels, and a volume per channel. Play
 * makes the state count as playing and picks the device, which decides where the levels come from:
 * the synthesizer's are read from levelRing, the other devices' are estimated from channelMirror.
 * The expected numbers are fixed results, so a change to the curves or the scaling shows up here.
 * Every test starts from the state the fixture sets up.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "state/player_state.h"
#include <rered/rered.h>
#include "tests/support/player_fixture.h"

namespace {

using Bytes16 = std::array<uint8_t, 16>;

// The player calls the margin entry as a plain function without arguments, so the value it reports
// has to sit in a global. It outlasts a test, so each test that installs ReportMargin sets it
// first.
uint16_t driveMargin = 0;
uint16_t ReportMargin() { return driveMargin; }

// Plays by setting the fields the status looks at; nothing real is bound, so the state is
// taken back before the fixture stops and closes.
class PlayStatusTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // 0xAA is a value that no expected result uses, so a byte left alone can be told from one
        // written as 0.
        levels.fill(0xAA);
        overall = {0xAA, 0xAA};
        volumes.fill(0xAA);
    }
    void TearDown() override {
        player.songHandle = 0;
        player.timerId = 0;
        PlayerTest::TearDown();
    }
    // Playing means a song handle and a timer id that are both non-zero, with songFinished still
    // 0. The two numbers are made up and bind nothing.
    void Play(int16_t device) {
        player.songHandle = 1;
        player.timerId = 5;
        player.playDevice = device;
    }
    // Indexes 7, 11 and 10 are the MIDI controller numbers for volume, expression and pan.
    void SetChannel(int ch, uint8_t velocity, uint8_t volume, uint8_t expression, uint8_t pan) {
        player.channelMirror.loudestVelocity[ch] = velocity;
        player.channelMirror.controllers[ch][7] = volume;
        player.channelMirror.controllers[ch][11] = expression;
        player.channelMirror.controllers[ch][10] = pan;
    }
    uint32_t Status() { return SQPGETPLAYSTATUS(levels.data(), overall.data(), volumes.data()); }

    Bytes16 levels;
    std::array<uint8_t, 2> overall;
    Bytes16 volumes;
};

TEST_F(PlayStatusTest, NotPlayingZeroesEveryGivenBufferAndOverallOnlyWithChannelLevels) {
    struct Case {
        const char *what;
        uint16_t songHandle, timerId;
        uint8_t songFinished;
    };
    // Each case breaks just one of the three conditions for playing, so each must be enough by
    // itself to give status 0 and cleared buffers.
    for (const Case &c : {Case{"no song", 0, 5, 0}, Case{"not started", 1, 0, 0}, Case{"finished", 1, 5, 1}}) {
        SCOPED_TRACE(c.what);
        SetChannel(0, 127, 127, 127, 64);
        player.songHandle = c.songHandle;
        player.timerId = c.timerId;
        player.songFinished = c.songFinished;
        levels.fill(0xAA);
        overall = {0xAA, 0xAA};
        volumes.fill(0xAA);
        EXPECT_EQ(Status(), 0u);
        EXPECT_EQ(levels, Bytes16{});
        EXPECT_EQ(overall[0], 0);
        EXPECT_EQ(overall[1], 0);
        EXPECT_EQ(volumes, Bytes16{});

        // Overall is cleared only along with the channel levels: with a null levels pointer it
        // keeps its 0xAA although it was passed in, while volumes are still cleared.
        overall = {0xAA, 0xAA};
        volumes.fill(0xAA);
        EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, overall.data(), volumes.data()), 0u);
        EXPECT_EQ(overall[0], 0xAA);
        EXPECT_EQ(volumes, Bytes16{});
        EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, nullptr, nullptr), 0u);
    }
}

TEST_F(PlayStatusTest, VolumesAloneWhilePlayingLeaveOverallUntouched) {
    Play(0);
    for (int ch = 0; ch < 16; ++ch) SetChannel(ch, 127, static_cast<uint8_t>(ch * 8), 127, 64);
    player.channelMirror.controllers[15][7] = 200; // a malformed file's byte is reported as it is
    EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, overall.data(), volumes.data()), 1u);
    for (int ch = 0; ch < 15; ++ch) EXPECT_EQ(volumes[ch], ch * 8) << ch;
    EXPECT_EQ(volumes[15], 200);
    EXPECT_EQ(overall[0], 0xAA);
    EXPECT_EQ(overall[1], 0xAA);
}

struct Channel {
    uint8_t velocity, volume, expression, pan;
};

// One set of sounding channels with the meters it must give. A single channelMeter is enough
// because the sounding channels of a case are all set alike.
struct EstimateCase {
    const char *what;
    std::vector<std::pair<int, Channel>> channels; // the others stay silent
    uint16_t masterVolume;
    uint8_t channelMeter; // of every sounding channel
    uint8_t left, right;
};

// Pan and master volume act on the two sides only. A full channel meters 111 whether centred, hard
// left or under master volume 0, while its sides go from 50 and 50 to 73 and 0, or to 0 and 0.
TEST_F(PlayStatusTest, EstimatedMetersFollowTheMirrorThePanAndTheMasterVolume) {
    const Channel full{127, 127, 127, 64};
    std::vector<std::pair<int, Channel>> all;
    for (int ch = 0; ch < 16; ++ch) all.push_back({ch, full});
    const std::vector<EstimateCase> cases = {
        {"one channel, centre", {{3, full}}, 256, 111, 50, 50},
        {"one channel, hard left", {{3, {127, 127, 127, 0}}}, 256, 111, 73, 0},
        {"one channel, hard right", {{3, {127, 127, 127, 127}}}, 256, 111, 0, 73},
        {"all channels", all, 256, 111, 127, 127},
        {"master volume 0", all, 0, 111, 0, 0},
        {"side sums of 15 stay below 16", {{9, {100, 100, 127, 64}}}, 256, 89, 0, 0},
        {"bytes above 127 count as 127", {{3, {255, 200, 128, 255}}}, 256, 111, 0, 73},
        {"a driver's master volume far above 256", all, 65535, 111, 127, 127},
    };
    Play(0);
    for (const EstimateCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, channels set by the case before would go on sounding and add to the side
        // sums.
        std::memset(&player.channelMirror, 0, sizeof player.channelMirror);
        for (const auto &[ch, v] : c.channels) SetChannel(ch, v.velocity, v.volume, v.expression, v.pan);
        player.masterVolume = c.masterVolume;
        EXPECT_EQ(Status(), 1u);
        for (int ch = 0; ch < 16; ++ch) {
            bool sounding = false;
            for (const auto &entry : c.channels) sounding = sounding || entry.first == ch;
            EXPECT_EQ(levels[ch], sounding ? c.channelMeter : 0) << "channel " << ch;
        }
        EXPECT_EQ(overall[0], c.left);
        EXPECT_EQ(overall[1], c.right);
    }
}

TEST_F(PlayStatusTest, HostedSynthesizerAndMidiPortsEstimateWhileTheSynthesizerReadsTheRing) {
    SetChannel(0, 127, 127, 127, 64);
    player.levelRing[0][0] = 1; // the ring says 25, the estimate 111
    player.getDriveMargin = ReportMargin;
    // A margin under 10 ms selects the entry at levelIndex. That index is still 0 here, so the
    // byte placed in levelRing[0] is the one read.
    driveMargin = 0;
    for (const int16_t device : {int16_t{0}, int16_t{3}, int16_t{SYNTH_HOSTED_DEVICE}}) {
        Play(device);
        EXPECT_EQ(Status(), 1u);
        EXPECT_EQ(levels[0], 111) << device;
    }
    Play(SYNTH_DEVICE);
    EXPECT_EQ(Status(), 1u);
    EXPECT_EQ(levels[0], 25);
}

// Bytes from 127 up all meter 126, so 128 and 255 are neither wrapped nor taken as negative.
TEST_F(PlayStatusTest, RingLevelBytesBecomeMeters) {
    struct Case {
        uint8_t byte, meter;
    };
    Play(SYNTH_DEVICE);
    player.getDriveMargin = ReportMargin;
    driveMargin = 0;
    for (const Case c : {Case{0, 0}, Case{1, 25}, Case{8, 64}, Case{127, 126}, Case{128, 126}, Case{255, 126}}) {
        // The first 16 bytes of a ring entry are the channel levels, one for each channel.
        std::memset(player.levelRing[0], c.byte, 16);
        EXPECT_EQ(Status(), 1u);
        for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(levels[ch], c.meter) << "byte " << int{c.byte} << " channel " << ch;
    }
}

TEST_F(PlayStatusTest, RingSidesSumOverChannelsAndScaleWithTheMasterVolume) {
    struct Case {
        const char *what;
        uint8_t leftByte, rightByte;
        uint16_t masterVolume;
        uint8_t left, right;
    };
    Play(SYNTH_DEVICE);
    player.getDriveMargin = ReportMargin;
    driveMargin = 0;
    // The sides are sums: a left byte of 1 on all 16 channels gives 64, and the same bytes at
    // master volume 128 give 50.
    for (const Case &c : {Case{"full both sides", 255, 255, 256, 127, 127}, Case{"silent", 0, 0, 256, 0, 0},
                          Case{"one side", 1, 0, 256, 64, 0}, Case{"master volume 0", 255, 255, 0, 0, 0},
                          Case{"half master volume", 1, 1, 128, 50, 50}}) {
        SCOPED_TRACE(c.what);
        for (int ch = 0; ch < 16; ++ch) {
            // Behind the 16 channel levels come left and right bytes in pairs, so channel 2 has
            // its left at 20 and its right at 21.
            player.levelRing[0][16 + 2 * ch] = c.leftByte;
            player.levelRing[0][17 + 2 * ch] = c.rightByte;
        }
        player.masterVolume = c.masterVolume;
        EXPECT_EQ(Status(), 1u);
        EXPECT_EQ(overall[0], c.left);
        EXPECT_EQ(overall[1], c.right);
    }
}

// The rows fit a lag of margin / 10 entries, held to 100, counted back from levelIndex round a
// ring of 100. Margin 30 at index 1 gives lag 3 and entry 1 + 100 - 3 = 98. A lag of 0 or 100
// lands on levelIndex itself, the oldest entry. Without a margin entry the lag is 1.
TEST_F(PlayStatusTest, TheRingIsReadBehindTheNewestEntryByTheDriversMargin) {
    struct Case {
        const char *what;
        bool driverTellsMargin;
        uint16_t margin;
        uint16_t levelIndex;
        int entryRead;
    };
    const Case cases[] = {
        {"below 10 ms reads the oldest entry", true, 9, 40, 40},
        {"10 to 19 ms reads the newest", true, 10, 40, 39},
        {"19 ms", true, 19, 40, 39},
        {"wrapping round the ring", true, 30, 1, 98},
        {"newest at the start of the ring", true, 15, 0, 99},
        {"1009 ms still reaches the oldest", true, 1009, 40, 40},
        {"1010 ms keeps to the oldest", true, 1010, 40, 40},
        {"the longest margin keeps to the oldest", true, 65535, 0, 0},
        {"no margin entry reads the newest", false, 0, 40, 39},
    };
    Play(SYNTH_DEVICE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(player.levelRing, 0, sizeof player.levelRing);
        // Only the expected entry holds a level, so a read from any other entry shows 0 on channel
        // 5.
        player.levelRing[c.entryRead][5] = 127;
        player.levelIndex = c.levelIndex;
        player.getDriveMargin = c.driverTellsMargin ? ReportMargin : nullptr;
        driveMargin = c.margin;
        EXPECT_EQ(Status(), 1u);
        EXPECT_EQ(levels[5], 126);
    }
}

TEST_F(PlayStatusTest, ANullOverallBufferIsNeverWritten) {
    SetChannel(2, 127, 127, 127, 64);
    for (const int16_t device : {int16_t{0}, int16_t{SYNTH_DEVICE}}) {
        Play(device);
        // No margin entry is installed and levelIndex is still 0, so the newest entry is 99, the
        // one before index 0 going round the ring. Device 0 ignores it and gives the estimate.
        player.levelRing[99][2] = 127;
        levels.fill(0xAA);
        EXPECT_EQ(SQPGETPLAYSTATUS(levels.data(), nullptr, nullptr), 1u);
        EXPECT_EQ(levels[2], device == SYNTH_DEVICE ? 126 : 111);
    }
}

} // namespace
