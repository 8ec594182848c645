/*
 * Runs the channel senders against an output table whose three short-message entries log what they
 * are given, then compares the log and the player's state with expected values. SetUp resets the
 * player, puts the table in and empties the log. That matters because running status, the channel
 * mirror, the note map and the masks all carry over from one message to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "state/player_state.h"
#include "output/channel_senders.h"

using namespace legacy;

namespace {

// Which entry of the table a message took, and its packed bytes.
struct Sent {
    // The number equals the bytes in the message: 3 for a status with two data bytes, 1 for a
    // single data byte under running status.
    int entry; // 1, 2 or 3
    // The first byte sent is the lowest. 0x643C90 is status 0x90, note 0x3C (60) and velocity 0x64
    // (100). Under running status the status is left out and the data moves down, as in 0x003C.
    uint32_t packed;
    bool operator==(const Sent &) const = default;
};

// Global because the table holds plain function pointers, which cannot carry a fixture.
std::vector<Sent> sent;

// The comma expression logs the message and then returns 0, which stands for success.
MMRESULT Send1(HMIDIOUT, uint32_t packed) { return sent.push_back({1, packed}), 0; }
MMRESULT Send2(HMIDIOUT, uint32_t packed) { return sent.push_back({2, packed}), 0; }
MMRESULT Send3(HMIDIOUT, uint32_t packed) { return sent.push_back({3, packed}), 0; }

void PrintTo(const Sent &s, std::ostream *os) { *os << "send" << s.entry << "(0x" << std::hex << s.packed << ")"; }

class ChannelSendersTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitPlayerState();
        sent.clear();
        // Set after the reset, which could otherwise undo it. The null entries must stay unused: a
        // sender that called one would crash the test.
        player.outputTable = OutputTable{nullptr, nullptr, nullptr, nullptr, Send1, Send2, Send3, nullptr};
        player.outputHandle = 1;
    }
};

TEST_F(ChannelSendersTest, RunningStatusPicksTheShortestForm) {
    struct Case {
        const char *what;
        std::function<void()> send;
        std::vector<Sent> expected;
        uint8_t lastStatus;
    } cases[] = {
        {"note on, then note off with velocity 0 shares status 90",
         [] {
             // A note off with velocity 0 goes out as a note on with velocity 0. The status is
             // then 0x90 again and can be left out, so two bytes are enough.
             SendNoteOn(0, 60, 100, SEND_NORMAL);
             SendNoteOff(0, 60, 0, SEND_NORMAL);
         },
         {{3, 0x643C90}, {2, 0x003C}}, 0x90},
        {"note off with a velocity goes as 80",
         [] { SendNoteOff(5, 60, 64, SEND_NORMAL); }, {{3, 0x403C85}}, 0x85},
        {"program change: full, then the data byte alone",
         [] {
             // The pitch bend leaves 0xE2 as the last status, so the first program change must
             // send its own 0xC2; the second needs only its data byte 6.
             SendPitchBend(2, 0, 0x40, SEND_NORMAL);
             SendProgramChange(2, 5, SEND_NORMAL);
             SendProgramChange(2, 6, SEND_NORMAL);
         },
         {{3, 0x4000E2}, {2, 0x05C2}, {1, 0x06}}, 0xC2},
        {"channel pressure and poly pressure",
         [] {
             // The two pressures have different statuses, 0xDF and 0xAF, so the first poly
             // pressure is full again and only the second is shortened.
             SendChannelPressure(15, 0x11, SEND_NORMAL);
             SendChannelPressure(15, 0x12, SEND_NORMAL);
             SendPolyPressure(15, 60, 0x22, SEND_NORMAL);
             SendPolyPressure(15, 61, 0x23, SEND_NORMAL);
         },
         {{2, 0x11DF}, {1, 0x12}, {3, 0x223CAF}, {2, 0x233D}}, 0xAF},
        {"another channel breaks running status",
         [] {
             // The status includes the channel, so 0xB0 does not serve for channel 1. The third
             // message repeats 0xB1 and shrinks to controller 0x0A and value 0x40.
             SendControlChange(0, 7, 100, SEND_NORMAL);
             SendControlChange(1, 7, 100, SEND_NORMAL);
             SendControlChange(1, 10, 64, SEND_NORMAL);
         },
         {{3, 0x6407B0}, {3, 0x6407B1}, {2, 0x400A}}, 0xB1},
        {"only the low byte of a data argument counts",
         [] { SendControlChange(0, 0x1307, 0xFF40, SEND_NORMAL); }, {{3, 0x4007B0}}, 0xB0},
        {"chase sends all but notes; silent sends nothing and keeps running status",
         [] {
             // The dropped notes leave the last status at 0xB3 and the program change makes it
             // 0xC3. The silent calls after it must not change it, or the next message would go
             // out under a status the device never got.
             SendControlChange(3, 1, 2, SEND_CHASE);
             SendNoteOn(3, 60, 100, SEND_CHASE);
             SendNoteOff(3, 60, 0, SEND_CHASE);
             SendProgramChange(3, 9, SEND_CHASE);
             SendProgramChange(3, 9, SEND_SILENT);
             SendControlChange(3, 1, 2, SEND_SILENT);
             SendPitchBend(3, 1, 2, SEND_SILENT);
         },
         {{3, 0x0201B3}, {2, 0x09C3}}, 0xC3},
        {"a channel above 15 or a data byte above 127 is refused whole",
         [] {
             // Each call has one argument out of range. Channel 0x100 would pass as channel 0 if
             // it were cut to a byte before the check. As nothing is sent, the last status stays
             // 0.
             SendNoteOn(16, 60, 100, SEND_NORMAL);
             SendNoteOn(0x100, 60, 100, SEND_NORMAL);
             SendNoteOn(0, 200, 100, SEND_NORMAL);
             SendNoteOff(0, 60, 0x80, SEND_NORMAL);
             SendControlChange(0, 0x80, 0, SEND_NORMAL);
             SendControlChange(0, 7, 0xFF, SEND_NORMAL);
             SendProgramChange(0, 0x90, SEND_NORMAL);
             SendChannelPressure(17, 1, SEND_NORMAL);
             SendPitchBend(0, 0x7F, 0x80, SEND_NORMAL);
             SendPolyPressure(0, 0x80, 0, SEND_NORMAL);
         },
         {}, 0x00},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh player; otherwise the last status of the case before could
        // shorten its first message.
        SetUp();
        c.send();
        EXPECT_EQ(sent, c.expected) << c.what;
        EXPECT_EQ(player.lastStatusSent, c.lastStatus) << c.what;
    }
}

TEST_F(ChannelSendersTest, NotesKeepTheLoudestAndTheSoundingMap) {
    const ChannelMirror &mirror = player.channelMirror;
    SendNoteOn(4, 60, 90, SEND_NORMAL);
    SendNoteOn(4, 64, 90, SEND_NORMAL); // equal velocity: the later note takes over
    SendNoteOn(4, 67, 50, SEND_NORMAL);
    EXPECT_EQ(mirror.loudestNote[4], 64);
    EXPECT_EQ(mirror.loudestVelocity[4], 90);
    EXPECT_TRUE(NoteSounding(4, 60) && NoteSounding(4, 64) && NoteSounding(4, 67));
    // Each channel has 16 bytes, one bit for each note: the byte is channel * 16 + note / 8 and
    // the bit is note % 8. Note 67 is byte 8, bit 3.
    EXPECT_EQ(player.soundingNotes[4 * 16 + 7], 1 << 4); // note 60: byte 7, bit 4
    EXPECT_EQ(player.soundingNotes[4 * 16 + 8], (1 << 0) | (1 << 3)); // notes 64 and 67

    SendNoteOff(4, 60, 0, SEND_NORMAL); // not the loudest: its velocity stays
    EXPECT_EQ(mirror.loudestVelocity[4], 90);
    EXPECT_FALSE(NoteSounding(4, 60));
    SendNoteOff(4, 64, 40, SEND_NORMAL); // the loudest: 0 although 67 still sounds
    EXPECT_EQ(mirror.loudestVelocity[4], 0);
    EXPECT_EQ(mirror.loudestNote[4], 64);
    EXPECT_TRUE(NoteSounding(4, 67));
    // Velocity 1 is enough to become the loudest, because the note off reset the level to 0 and
    // the sounding note 67 is not considered again.
    SendNoteOn(4, 70, 1, SEND_NORMAL);
    EXPECT_EQ(mirror.loudestNote[4], 70);

    // Chase and silent notes change nothing.
    SendNoteOn(5, 10, 127, SEND_CHASE);
    SendNoteOn(5, 11, 127, SEND_SILENT);
    EXPECT_FALSE(NoteSounding(5, 10) || NoteSounding(5, 11));
    EXPECT_EQ(mirror.loudestVelocity[5], 0);
    // Refused messages record nothing, on no channel.
    SendNoteOn(16, 0, 127, SEND_NORMAL);
    SendNoteOn(0, 0x80, 127, SEND_NORMAL);
    for (int channel = 0; channel < 16; ++channel) {
        if (channel == 4) continue;
        EXPECT_EQ(mirror.loudestVelocity[channel], 0) << channel;
    }
    // Cut to its low bits, either refused note would have landed on note 0 of channel 0, which is
    // bit 0 of this byte.
    EXPECT_EQ(player.soundingNotes[0], 0);
    EXPECT_EQ(player.soundingNotes[15], 0);
    EXPECT_FALSE(NoteSounding(16, 0));
    EXPECT_FALSE(NoteSounding(0, 128));
}

TEST_F(ChannelSendersTest, ControllersAreMirroredWhenTheyGoOut) {
    SendControlChange(2, 74, 33, SEND_NORMAL);
    SendControlChange(2, 75, 34, SEND_CHASE);
    SendControlChange(2, 76, 35, SEND_SILENT);
    SendControlChange(16, 74, 99, SEND_NORMAL);
    // 200 cut to seven bits is controller 72, which the check below shows was not written instead.
    SendControlChange(2, 200, 99, SEND_NORMAL);
    EXPECT_EQ(player.channelMirror.controllers[2][74], 33);
    EXPECT_EQ(player.channelMirror.controllers[2][75], 34);
    EXPECT_EQ(player.channelMirror.controllers[2][76], 0);
    EXPECT_EQ(player.channelMirror.controllers[2][200 & 0x7F], 0);
    EXPECT_EQ(player.channelMirror.controllers[3][74], 0);
}

TEST_F(ChannelSendersTest, MasksDropNotesAndSongVolume) {
    SetChannelEnabled(1, 0);
    SendNoteOn(1, 60, 100, SEND_NORMAL);
    SendNoteOff(1, 60, 64, SEND_NORMAL);
    SendControlChange(1, 1, 5, SEND_NORMAL);
    SendProgramChange(1, 2, SEND_NORMAL);
    SendChannelPressure(1, 3, SEND_NORMAL);
    SendPitchBend(1, 0, 64, SEND_NORMAL);
    SendPolyPressure(1, 60, 4, SEND_NORMAL);
    // The two notes are missing while every other kind of message passes. Each has a status of its
    // own, so all five go out in full.
    EXPECT_EQ(sent, (std::vector<Sent>{{3, 0x0501B1}, {2, 0x02C1}, {2, 0x03D1}, {3, 0x4000E1}, {3, 0x043CA1}}));
    EXPECT_FALSE(NoteSounding(1, 60));
    EXPECT_EQ(player.channelMirror.loudestVelocity[1], 0);
    // Any value other than 0 enables the channel, and only its own bit is set: the mask is back to
    // 0xFFFF.
    SetChannelEnabled(1, 7);
    EXPECT_EQ(player.channelEnableMask, 0xFFFF);

    sent.clear();
    SetVolumeAuto(9, 0);
    // Channel 9 is bit 9, so 0xFFFF loses 0x0200.
    EXPECT_EQ(player.autoVolumeMask, 0xFDFF);
    SendControlFiltered(9, 7, 50, SEND_NORMAL);  // the song's volume: dropped
    SendControlFiltered(9, 11, 50, SEND_NORMAL); // any other controller passes
    SendControlFiltered(8, 7, 50, SEND_NORMAL);
    SendControlChange(9, 7, 60, SEND_NORMAL); // the direct sender is not filtered
    // The channel changes between 9, 8 and 9, so each message carries its status. 0x320BB9 is
    // controller 11 with value 50.
    EXPECT_EQ(sent, (std::vector<Sent>{{3, 0x320BB9}, {3, 0x3207B8}, {3, 0x3C07B9}}));
    EXPECT_EQ(player.channelMirror.controllers[9][7], 60);

    // Channels without a bit change nothing.
    SetVolumeAuto(16, 0);
    // These channels have no bit in the 16-bit masks; cut to four bits, they would have switched
    // off channel 0 or 15.
    SetChannelEnabled(16, 0);
    SetChannelEnabled(0xFFFF, 0);
    EXPECT_EQ(player.autoVolumeMask, 0xFDFF);
    EXPECT_EQ(player.channelEnableMask, 0xFFFF);
}

TEST_F(ChannelSendersTest, InitChannelMirrorSetsTheDefaultsAndSendsNothing) {
    // The reset leaves the mirror at zero; the defaults come only from InitChannelMirror.
    EXPECT_EQ(player.channelMirror.controllers[0][7], 0);
    EXPECT_EQ(player.channelMirror.loudestNote[0], 0);
    SendNoteOn(3, 60, 100, SEND_NORMAL);
    SendControlChange(3, 74, 5, SEND_NORMAL);
    sent.clear();
    InitChannelMirror();
    EXPECT_TRUE(sent.empty());
    for (int channel = 0; channel < 16; ++channel) {
        for (int controller = 0; controller < 128; ++controller) {
            // Controller 7 is volume, 10 is pan with 64 as its centre, and 11 is expression at its
            // maximum.
            const int expected = controller == 7 ? 100 : controller == 10 ? 64 : controller == 11 ? 127 : 0;
            EXPECT_EQ(player.channelMirror.controllers[channel][controller], expected) << channel << "/" << controller;
        }
        EXPECT_EQ(player.channelMirror.loudestVelocity[channel], 0);
        // 255 lies outside the note range of 0 to 127, so it can mean that there is no loudest
        // note, which 0 could not.
        EXPECT_EQ(player.channelMirror.loudestNote[channel], 255);
    }
    EXPECT_TRUE(NoteSounding(3, 60)); // the note map and running status are left alone
    EXPECT_EQ(player.lastStatusSent, 0xB3);
}

} // namespace
