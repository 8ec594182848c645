// What the interpreter hands to the senders, seen on a recording MIDI port.
#include <gtest/gtest.h>

#include "state/player_state.h"
#include <rered/rered.h>
#include <rered/rered_driver.h>
#include "output/output_binding.h"
#include "output/channel_senders.h"
#include "sequencer/scheduler.h"
#include "sequencer/transport.h"
#include "tests/sequencer/channel_messages.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_driver_control.h"
#include "tests/support/recording_midi_out.h"
#include "tests/support/smf_builder.h"

namespace {

class EventSendingTest : public PlayerTest {
protected:
    // Plays a whole song on the calling thread, step after step without waiting, so the order of
    // the messages is the same on each run. The log is cleared after the output opens, which
    // leaves only what the song itself sent.
    void Play(const smf::File &file, int16_t device = 0) {
        // A failed ASSERT here leaves only Play, not the test that called it; the test then goes
        // on and fails at its own checks.
        ASSERT_EQ(SQPOPEN(WriteFile("song.mid", file.Build()).c_str(), nullptr), RERED_OK);
        ASSERT_EQ(OpenOutput(device), OpenResult::Opened);
        ports.ClearLog();
        while (AdvanceStep(player.songBlock) == 0) {
        }
    }
    // The output is closed while ports still exists, since members are destroyed only after
    // TearDown.
    void TearDown() override {
        CloseOutput();
        PlayerTest::TearDown();
    }
    RecordingMidiOut ports{1};
};

TEST_F(EventSendingTest, ChannelMessagesReachTheirSendersInFileAndCursorOrder) {
    smf::File file;
    file.tracks.push_back(smf::Track()
                              .Raw(smf::Bytes({0x00, 0x93, 60, 1}))    // velocity 1: a note on
                              .Raw(smf::Bytes({0x00, 0x93, 60, 0}))    // velocity 0: a note off
                              .SysEx(0, smf::Bytes({0x41, 0x10}))      // running status survives
                              .TrackName(0, "x")
                              .Raw(smf::Bytes({0x00, 62, 77}))         // ... as 0x93 62 77
                              .Raw(smf::Bytes({0x00, 0xA3, 62, 5, 0x00, 0xB3, 10, 20, 0x00, 0xC3, 7}))
                              .Raw(smf::Bytes({0x00, 0xD3, 9, 0x00, 0xE3, 0x01, 0x40, 0x00, 0x83, 62, 3}))
                              .End(5));
    file.tracks.push_back(smf::Track().NoteOn(0, 4, 40, 50).NoteOff(5, 4, 40).End(0));
    Play(file);

    // Messages are compared after decoding, so a sender may use running status or not. The
    // velocity 0 note on reads as 0x83 with velocity 0, while a real note off keeps its release
    // velocity of 3. One-byte messages show 0 as their second data byte.
    const std::vector<ChannelMessage> expected = {
        {0x93, 60, 1}, {0x80 | 3, 60, 0}, {0x93, 62, 77}, {0xA3, 62, 5}, {0xB3, 10, 20}, {0xC3, 7, 0},
        {0xD3, 9, 0},  {0xE3, 0x01, 0x40}, {0x83, 62, 3},
        {0x94, 40, 50}, // the second track's events come after the first's on the same tick
        {0x84, 40, 0},
    };
    EXPECT_EQ(DecodeShortMessages(ports.ShortMessages()), expected);
}

TEST_F(EventSendingTest, SysExGetsItsStatusAndRawDataGoesAsItIs) {
    smf::File file;
    file.tracks.push_back(smf::Track()
                              .SysEx(0, smf::Bytes({0x7E, 0x7F, 0x09, 0x01, 0xF7}))
                              .SysEx(0, smf::Bytes({0xF0, 0x43, 0x12, 0xF7}), 0xF7)
                              .Raw(smf::Bytes({0x00, 0xF2, 0x01, 0x02, 0x00, 0xF6, 0x00}))
                              .End(1));
    Play(file);
    // An F0 event stores its data without the status, so F0 is put in front: five bytes in the
    // file become six. An F7 event goes out exactly as stored, and here its data brings its own
    // F0.
    const std::vector<std::vector<uint8_t>> expected = {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                                        {0xF0, 0x43, 0x12, 0xF7}};
    EXPECT_EQ(ports.LongMessages(), expected);
    EXPECT_TRUE(ports.ShortMessages().empty()) << "F2 and F6 send nothing";
}

// The channel messages the recording driver was handed, whole.
std::vector<ChannelMessage> DriverMessages(const RecordingDriver &driver) {
    std::vector<uint32_t> packed;
    for (const DriverCall &call : driver.Calls()) {
        // Passes over calls other than sends, and sends longer than one short message, such as
        // SysEx.
        if (call.name != RERED_DRIVER_SEND_ENTRY || call.bytes.empty() || call.bytes.size() > 3) continue;
        uint32_t value = 0;
        // Packs the first byte lowest, the layout DecodeShortMessages expects: B0 07 7F becomes
        // 0x7F07B0. Bytes that were not sent stay 0.
        for (size_t i = 0; i < call.bytes.size(); ++i) value |= uint32_t{call.bytes[i]} << (8 * i);
        packed.push_back(value);
    }
    return DecodeShortMessages(packed);
}

TEST_F(EventSendingTest, DataBytesAbove127PlayAndChaseAs127OnPortAndDriver) {
    smf::File file;
    file.tracks.push_back(smf::Track()
                              .Channel(0, 0xB0, {7, 0xFF})
                              .Channel(0, 0x90, {60, 0xCC})
                              .Channel(0, 0x91, {0xC8, 0xCC}) // the note number too
                              .End(960));
    // Values are limited, not masked: 0xCC with its top bit cut off would be 76, and 0xC8 would be
    // 72, a different note.
    const std::vector<ChannelMessage> played = {{0xB0, 7, 127}, {0x90, 60, 127}, {0x91, 127, 127}};
    for (const int16_t device : {int16_t{0}, int16_t{SYNTH_DEVICE}}) {
        SCOPED_TRACE(device);
        RecordingDriver driver;
        // Reads the log anew at each call, so the same lambda serves for playing and, once the
        // logs are cleared, for locating.
        const auto sent = [&] {
            return device == SYNTH_DEVICE ? DriverMessages(driver) : DecodeShortMessages(ports.ShortMessages());
        };
        // Clears what the previous device's round left in the mirror, which would otherwise
        // satisfy the checks below by itself.
        InitChannelMirror();
        Play(file, device);
        EXPECT_EQ(sent(), played);
        // A reference, not a copy: the check after the locate sees the mirror as it is by then.
        const ChannelMirror &mirror = player.channelMirror;
        EXPECT_EQ(mirror.controllers[0][7], 127);
        EXPECT_EQ(mirror.loudestVelocity[0], 127);
        EXPECT_EQ(mirror.loudestNote[1], 127);
        EXPECT_EQ(mirror.loudestVelocity[1], 127);
        // The song has no note offs, so its notes still count as sounding after the last step.
        EXPECT_TRUE(NoteSounding(0, 60));
        EXPECT_TRUE(NoteSounding(1, 127));
        CloseOutput();

        // The mirror and both logs start empty again, so all that is found from here on comes from
        // the locate and not from the playing before it.
        InitChannelMirror();
        ports.ClearLog();
        driver.ClearLog();
        ASSERT_EQ(LocateSong(100, 1, device), TransportResult::Done);
        ASSERT_FALSE(sent().empty());
        // Only the first message is fixed here: the volume comes ahead of whatever else the locate
        // sends.
        EXPECT_EQ(sent().front(), (ChannelMessage{0xB0, 7, 127}));
        EXPECT_EQ(mirror.controllers[0][7], 127) << "the chase reaches the state that playing did";
        ASSERT_EQ(SQPCLOSE(), 0);
    }
}

} // namespace
