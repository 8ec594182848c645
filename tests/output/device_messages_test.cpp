/*
 * Checks what reaches a MIDI port or the synthesizer driver when long data, host sends, channel
 * muting, resets and master volume go through the output code. A recording MIDI device stands
 * behind the fixture, and its log is compared with exact bytes, packed messages or call names. The
 * shared player state links the steps: a nonzero outputHandle means an output is open, a nonzero
 * timerId that a play owns it, and lastStatusSent decides whether the next channel message leaves
 * out its status byte. Tests may leave an open output to TearDown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "state/player_state.h"
#include <rered/rered.h>
#include <rered/rered_driver.h>
#include "output/channel_senders.h"
#include "output/device_messages.h"
#include "output/output_binding.h"
#include "platform/kernel/module_loader.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_driver_control.h"
#include "tests/support/recording_midi_out.h"

using namespace legacy;

namespace {

using Bytes = std::vector<uint8_t>;

// The values run from 0 to 126 and start again, so no byte can pass for a status byte. The period
// of 127 does not divide 1024: a second raw chunk starts with 1024 % 127 = 8, so lost or swapped
// chunks show once they are joined.
Bytes Counting(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i % 0x7F);
    return bytes;
}

class DeviceMessagesTest : public PlayerTest {
protected:
    // The leftover output is closed before the two leak checks, which would otherwise count its
    // handle and, for a synthesizer device, its module.
    void TearDown() override {
        if (player.outputHandle != 0) {
            player.timerId = 0;
            CloseOutput();
        }
        EXPECT_EQ(midi_.OpenHandles(), 0u);
        EXPECT_EQ(ModulesHeld(), 0u);
        PlayerTest::TearDown();
    }
    // An output open as during a play: the exports send on it without opening their own.
    void Play(int16_t device) {
        // A failed ASSERT returns from this helper only, not from the test that called it; timerId
        // then stays unset.
        ASSERT_EQ(OpenOutput(device), OpenResult::Opened);
        player.timerId = 1;
        player.playDevice = device;
        midi_.ClearLog();
    }
    // Two ports, so device ids 0 and 1 can open; id 5 serves below as one that cannot.
    RecordingMidiOut midi_{2};
};

TEST_F(DeviceMessagesTest, LongDataGoesInChunksOfAtMost1024Bytes) {
    struct Case {
        bool sysEx;
        size_t count;
        std::vector<size_t> chunks; // sizes as sent, the F0 included
    } cases[] = {
        {false, 1023, {1023}}, {false, 1024, {1024}}, {false, 1025, {1024, 1}}, {false, 2500, {1024, 1024, 452}},
        {true, 1022, {1023}},  {true, 1023, {1024}},  {true, 1024, {1024, 1}}, {true, 2500, {1024, 1024, 453}},
        {false, 0, {}},        {true, 0, {}},
    };
    ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
    for (const Case &c : cases) {
        const Bytes data = Counting(c.count);
        midi_.ClearLog();
        // A nonzero status is planted before each case, so the 0 expected afterwards proves a
        // reset and not a value left from the case before.
        player.lastStatusSent = 0x90;
        if (c.sysEx) {
            SendSysEx(data.data(), static_cast<uint32_t>(data.size()), SEND_NORMAL);
        } else {
            SendRawBytes(data.data(), static_cast<uint32_t>(data.size()), SEND_NORMAL);
        }
        const std::vector<Bytes> sent = midi_.LongMessages();
        std::vector<size_t> sizes;
        Bytes joined;
        for (const Bytes &chunk : sent) {
            sizes.push_back(chunk.size());
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, c.chunks) << (c.sysEx ? "sysex " : "raw ") << c.count;
        Bytes expected = data;
        // The F0 takes up a byte of the first chunk: 1023 data bytes fill 1024 exactly, while 1024
        // data bytes need a second chunk of 1. Empty data sends no lone F0.
        if (c.sysEx && c.count != 0) expected.insert(expected.begin(), 0xF0);
        EXPECT_EQ(joined, expected) << (c.sysEx ? "sysex " : "raw ") << c.count;
        EXPECT_EQ(player.lastStatusSent, 0) << "a long message, even an empty one, resets running status";
    }
    // After a long message the next channel message goes out whole.
    midi_.ClearLog();
    SendNoteOn(0, 60, 100, SEND_NORMAL);
    SendRawBytes(Counting(1).data(), 1, SEND_NORMAL);
    SendNoteOn(0, 61, 100, SEND_NORMAL);
    // A packed message has its status in the low byte, so 0x643C90 is 90 3C 64. Were running
    // status kept across the long message, the second note would go out as 0x643D.
    EXPECT_EQ(midi_.ShortMessages(), (std::vector<uint32_t>{0x643C90, 0x643D90}));
}

TEST_F(DeviceMessagesTest, ChaseSendsLongDataAndSilentNothing) {
    ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
    const Bytes data = {0x43, 0x10, 0xF7};
    midi_.ClearLog();
    // The planted status must survive both silent sends, since nothing went out that could change
    // what the device last saw.
    player.lastStatusSent = 0xC0;
    SendSysEx(data.data(), 3, SEND_SILENT);
    SendRawBytes(data.data(), 3, SEND_SILENT);
    EXPECT_TRUE(midi_.Calls().empty());
    EXPECT_EQ(player.lastStatusSent, 0xC0);
    SendSysEx(data.data(), 3, SEND_CHASE);
    EXPECT_EQ(midi_.LongMessages(), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0xF7}}));
    EXPECT_EQ(player.lastStatusSent, 0);
}

TEST_F(DeviceMessagesTest, ADeviceThatNeverFinishesAChunkCannotHoldTheSenderUp) {
    ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
    midi_.SetLongMarksDone(false);
    const Bytes data = Counting(5000);
    midi_.ClearLog();
    const auto start = std::chrono::steady_clock::now();
    SendRawBytes(data.data(), static_cast<uint32_t>(data.size()), SEND_NORMAL);
    // The first message's chunk is still not marked done, so this one gives up while waiting to
    // send its own first chunk. Finished normally, each message would take five chunks: four of
    // 1024 bytes and one of 904.
    SendRawBytes(data.data(), static_cast<uint32_t>(data.size()), SEND_NORMAL);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The first chunk goes; each later wait gives up after the bound and drops that message's rest.
    EXPECT_EQ(midi_.LongMessages().size(), 1u);
    // Two bounded waits are expected here; ten times the bound leaves room for a slow machine but
    // still catches a wait for every remaining chunk.
    EXPECT_LT(elapsed, std::chrono::milliseconds(10 * CHUNK_DONE_WAIT_MS));
    EXPECT_EQ(player.lastStatusSent, 0);
}

TEST_F(DeviceMessagesTest, HostSendsWithNothingPlayingUseATemporaryOutput) {
    const Bytes data = {0x90, 0x3C, 0x64};
    ASSERT_EQ(SendMidiData(data.data(), 3, 1), SendResult::Sent);
    std::vector<MidiOutCall> calls = midi_.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, "open");
    EXPECT_EQ(calls[0].deviceId, 1);
    // The data is the third call, because opening an output first prepares its long block.
    EXPECT_EQ(calls[2].op, "long");
    EXPECT_EQ(calls[2].bytes, data);
    std::vector<uint32_t> silence;
    for (uint32_t channel = 0; channel < 16; ++channel) {
        // The shift binds tighter than the or, so channel 0 gives 0x0040B0: controller 64 with
        // value 0. The 123 that follows has no status byte, as it runs on the one just sent.
        silence.push_back(0xB0 | channel | 64 << 8);
        silence.push_back(123);
    }
    EXPECT_EQ(midi_.ShortMessages(), silence) << "the host's note is not in the note map; the close silences all";
    EXPECT_EQ(calls.back().op, "close");
    EXPECT_EQ(player.outputHandle, 0);
    EXPECT_EQ(player.sendBusy, 0);

    midi_.ClearLog();
    SetVolumeAuto(3, 0);
    // The low byte of 0x1164 is 0x64, which is volume 100 and gives the message B3 07 64, packed
    // as 0x6407B3.
    ASSERT_EQ(SetMidiVolume(3, 0x1164, 0), SendResult::Sent); // the low byte is the volume; not filtered
    std::vector<uint32_t> expected = silence;
    expected.insert(expected.begin(), 0x6407B3);
    // With the volume message in front, channel n's damper stands at 1 + 2n, which is 7 for
    // channel 3.
    expected[7] = 0x0040B3; // channel 3's damper off needs its status again after B2
    EXPECT_EQ(midi_.ShortMessages(), expected);
    EXPECT_EQ(player.channelMirror.controllers[3][7], 0x64);

    // Failing opens, and what could never be sent, send nothing and say so.
    midi_.ClearLog();
    EXPECT_EQ(SetMidiVolume(0, 100, 5), SendResult::NothingSent);
    EXPECT_EQ(SendMidiData(data.data(), 3, 5), SendResult::NothingSent);
    EXPECT_EQ(midi_.Ops(), (std::vector<std::string>{"open", "open"}));
    midi_.ClearLog();
    // Bad channels, volumes and null data are turned down before a device is opened, so the log
    // stays empty, unlike the two failed opens above.
    EXPECT_EQ(SetMidiVolume(16, 100, 0), SendResult::NothingSent);
    EXPECT_EQ(SetMidiVolume(-1, 100, 0), SendResult::NothingSent);
    EXPECT_EQ(SetMidiVolume(0, 128, 0), SendResult::NothingSent);
    EXPECT_EQ(SendMidiData(nullptr, 3, 0), SendResult::NothingSent);
    EXPECT_TRUE(midi_.Calls().empty());
    // The volume 100 meant for the device that could not open must not have reached the mirror
    // either.
    EXPECT_EQ(player.channelMirror.controllers[0][7], 0);
}

TEST_F(DeviceMessagesTest, HostSendsWhilePlayingUseThePlaysOutput) {
    Play(0);
    const Bytes data = {0xC0, 0x05};
    // Device 1 is asked for while the play holds device 0. The log shows neither an open nor a
    // close, so the argument has no effect during a play.
    ASSERT_EQ(SendMidiData(data.data(), 2, 1), SendResult::Sent);
    ASSERT_EQ(SetMidiVolume(2, 90, 1), SendResult::Sent);
    EXPECT_EQ(midi_.Ops(), (std::vector<std::string>{"long", "short"}));
    EXPECT_EQ(midi_.ShortMessages(), (std::vector<uint32_t>{0x5A07B2}));
    EXPECT_NE(player.outputHandle, 0);
}

TEST_F(DeviceMessagesTest, TrackActiveSetsTheMaskAndSilencesTheChannelOnlyWhilePlaying) {
    SetTrackActive(4, 0);
    // Bit n stands for channel n: 0xFFFF without bit 4 is 0xFFEF.
    EXPECT_EQ(player.channelEnableMask, 0xFFEF);
    EXPECT_TRUE(midi_.Calls().empty()) << "nothing plays: no output is opened";
    Play(0);
    SetTrackActive(4, 1);
    SetTrackActive(4, 0);
    SetTrackActive(16, 0);
    EXPECT_EQ(player.channelEnableMask, 0xFFEF);
    // Both messages belong to channel 4, the second on running status, so it is silenced when
    // switched on as well as off. Track 16 is out of range and changes neither the mask nor the
    // log.
    EXPECT_EQ(midi_.ShortMessages(), (std::vector<uint32_t>{0x0078B4, 0x0078}));
    EXPECT_EQ(player.sendBusy, 0);
}

TEST_F(DeviceMessagesTest, ResetMessagesThenMirrorDefaults) {
    Play(0);
    SendResetMessages();
    EXPECT_EQ(midi_.LongMessages(), (std::vector<Bytes>{{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                                        {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}}));
    // The last channel is checked, so defaults that stop short of it would show.
    EXPECT_EQ(player.channelMirror.controllers[15][7], 100);
    EXPECT_EQ(player.channelMirror.loudestNote[15], 255);
}

TEST_F(DeviceMessagesTest, MasterVolumeRoundTripsEveryValue) {
    EXPECT_EQ(GetMasterVolume(), 127); // 256 at load
    for (int v = 0; v <= 127; ++v) {
        // The high byte 0x42 is noise that must be dropped; 0x4205 has to read back as 5.
        SetMasterVolume(static_cast<int16_t>(v | 0x4200)); // only the low byte counts
        EXPECT_EQ(GetMasterVolume(), v) << v;
        EXPECT_EQ(player.masterVolumeMessage[5], v);
        EXPECT_EQ(player.masterVolumeMessage[6], v);
    }
    // The rows fit twice the value, plus 2 from 64 up: 63 gives 126, 64 gives 130, 127 gives 256.
    // Anything above 127 is held at 256.
    struct {
        int16_t set;
        uint16_t stored;
    } scale[] = {{0, 0}, {63, 126}, {64, 130}, {100, 202}, {127, 256}, {128, 256}, {255, 256}};
    for (const auto &s : scale) {
        SetMasterVolume(s.set);
        EXPECT_EQ(player.masterVolume, s.stored) << s.set;
    }
    EXPECT_EQ(GetMasterVolume(), 127);
    EXPECT_TRUE(midi_.Calls().empty()) << "nothing plays: recorded only";
}

TEST_F(DeviceMessagesTest, MasterVolumeWhilePlayingGoesAsAMessageOrToTheDriver) {
    Play(0);
    SetMasterVolume(100);
    EXPECT_EQ(player.masterVolume, 202);
    EXPECT_EQ(midi_.LongMessages(), (std::vector<Bytes>{{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x64, 0x64, 0xF7}}));
    EXPECT_EQ(GetMasterVolume(), 100);
    player.timerId = 0;
    CloseOutput();

    RecordingDriver driver;
    driver.SetMasterVolume(1000); // out of scale: taken as the top
    const HMODULE16 levels = LoadLibrary("ZOVAVODU.DRV");
    // Both pointers lead into the loaded module, so they may be used only as long as the levels
    // handle is held.
    player.setMasterVolume = reinterpret_cast<SetMasterVolumeFn>(GetProcAddress(levels, RERED_DRIVER_SET_VOLUME_ENTRY));
    player.getMasterVolume = reinterpret_cast<GetMasterVolumeFn>(GetProcAddress(levels, RERED_DRIVER_GET_VOLUME_ENTRY));
    Play(SYNTH_DEVICE);
    driver.ClearLog();
    // The recorded value is still 202 and would answer 100; 127 shows that the driver was asked
    // instead.
    EXPECT_EQ(GetMasterVolume(), 127);
    SetMasterVolume(64);
    EXPECT_EQ(GetMasterVolume(), 64);
    const std::vector<DriverCall> calls = driver.Calls();
    ASSERT_EQ(calls.size(), 3u) << "no message goes to the send entry";
    EXPECT_EQ(calls[0].name, RERED_DRIVER_GET_VOLUME_ENTRY);
    EXPECT_EQ(calls[1].name, RERED_DRIVER_SET_VOLUME_ENTRY);
    EXPECT_EQ(calls[1].args, (std::vector<uint32_t>{130}));
    EXPECT_EQ(calls[2].name, RERED_DRIVER_GET_VOLUME_ENTRY);

    player.getMasterVolume = nullptr; // without the pair the recorded value answers
    SetMasterVolume(10);
    EXPECT_EQ(GetMasterVolume(), 10);
    player.timerId = 0;
    CloseOutput();
    // Cleared before the module is freed, or the pointer would outlive the code it leads to. The
    // free itself is needed for the module count in TearDown.
    player.setMasterVolume = nullptr;
    FreeLibrary(levels);
}

} // namespace
