/*
 * Checks that opening an output takes exactly what it needs and that closing it, or failing at
 * some step of the open, gives it all back. A test opens a MIDI port or one of the two synthesizer
 * devices, sometimes with a fault injected, and then compares the recorded calls and the player's
 * fields. The order matters: the device or driver opens first, then the long block is set up. A
 * close silences the channels, unprepares the block and closes the device last. ExpectClosed is
 * the common end state for successful closes and failed opens alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "state/player_state.h"
#include <rered/rered_driver.h>
#include "output/channel_senders.h"
#include "output/output_binding.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/module_loader.h"
#include "tests/support/fault_injection.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_driver_control.h"
#include "tests/support/recording_midi_out.h"

using namespace legacy;

namespace {

class OutputBindingTest : public PlayerTest {
protected:
    // No output is closed here, unlike in a fixture that cleans up after its tests: a test that
    // leaves one open fails these checks.
    void TearDown() override {
        EXPECT_EQ(midi_.OpenHandles(), 0u);
        EXPECT_EQ(ModulesHeld(), 0u);
        PlayerTest::TearDown();
    }
    // Nothing of an output is held.
    void ExpectClosed() {
        // Both sides are compared: the fields of player, and the counters of the recorder and the
        // kernel layer. A field cleared without its release, or a release that leaves the field
        // set, is caught either way.
        EXPECT_EQ(player.outputHandle, 0);
        EXPECT_EQ(player.longBlockHandle, 0);
        EXPECT_EQ(player.longHeader, nullptr);
        EXPECT_EQ(player.outputDriver, 0);
        EXPECT_EQ(GlobalBlocksHeld(), 0u);
        EXPECT_EQ(ConventionalBlocksHeld(), 0u);
        EXPECT_EQ(midi_.OpenHandles(), 0u);
        EXPECT_EQ(ModulesHeld(), 0u);
    }
    // Three ports, so ids 0 to 2 can open and 3 is the first id without one.
    RecordingMidiOut midi_{3};
};

// The 32 controller messages of a close when nothing sounds: damper off in full, all notes
// off on the same status.
std::vector<uint32_t> SilenceMessages() {
    std::vector<uint32_t> packed;
    for (uint32_t channel = 0; channel < 16; ++channel) {
        // Channel 1 gives 0x0040B1 and then 0x7B, whose status byte is left out because it would
        // repeat B1.
        packed.push_back(0xB0 | channel | 64 << 8);
        packed.push_back(123);
    }
    return packed;
}

TEST_F(OutputBindingTest, MidiDeviceOpensWithAPreparedBlockAndClosesSilencingEveryChannel) {
    player.lastStatusSent = 0x90;
    // Stale bits from an earlier output: byte 3 covers notes 24 to 31 of channel 0. The open has
    // to clear them, or the close would send note offs for notes this device never got.
    player.soundingNotes[3] = 0xFF;
    ASSERT_EQ(OpenOutput(2), OpenResult::Opened);
    EXPECT_EQ(player.outputDevice, 2);
    EXPECT_EQ(player.lastStatusSent, 0);
    EXPECT_FALSE(NoteSounding(0, 24));
    ASSERT_NE(player.longHeader, nullptr);
    const MIDIHDR &header = *player.longHeader;
    EXPECT_EQ(header.lpData, 28u);
    EXPECT_EQ(header.dwBufferLength, 1024u);
    EXPECT_EQ(header.dwUser, 0u);
    EXPECT_EQ(header.dwFlags, MHDR_PREPARED);
    EXPECT_EQ(GlobalBlocksHeld(), 1u);
    EXPECT_EQ(ConventionalBlocksHeld(), 0u); // the reservation is given back once the block is set up
    const std::vector<MidiOutCall> calls = midi_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "open");
    EXPECT_EQ(calls[0].deviceId, 2);
    EXPECT_EQ(calls[1].op, "prepare");

    midi_.ClearLog();
    CloseOutput();
    const std::vector<std::string> ops = midi_.Ops();
    // 32 controllers, one unprepare and one close. The count is asserted first because the entries
    // at 32 and 33 are read below.
    ASSERT_EQ(ops.size(), 34u);
    EXPECT_EQ(midi_.ShortMessages(), SilenceMessages());
    EXPECT_EQ(ops[32], "unprepare");
    EXPECT_EQ(ops[33], "close");
    ExpectClosed();
}

TEST_F(OutputBindingTest, CloseTurnsOffSoundingNotesExceptOnMutedChannels) {
    ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
    SendNoteOn(1, 62, 100, SEND_NORMAL);
    SendNoteOn(1, 60, 90, SEND_NORMAL);
    SendNoteOn(2, 70, 80, SEND_NORMAL);
    // Muted only after its note has gone out, so the note is marked as sounding on a channel that
    // no longer sends.
    SetChannelEnabled(2, 0);
    midi_.ClearLog();
    CloseOutput();
    std::vector<uint32_t> expected = SilenceMessages();
    // Channel 1: after its two controllers, note offs in ascending order, as note on velocity 0.
    expected.insert(expected.begin() + 4, {0x003C91, 0x003E});
    EXPECT_EQ(midi_.ShortMessages(), expected);
    EXPECT_FALSE(NoteSounding(1, 60) || NoteSounding(1, 62));
    EXPECT_TRUE(NoteSounding(2, 70)); // muted: no note off, the bit stays until the next open
    ExpectClosed();
    SetChannelEnabled(2, 1);
    ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
    EXPECT_FALSE(NoteSounding(2, 70));
    CloseOutput();
}

TEST_F(OutputBindingTest, UnprepareIsRetriedWhileStillPlayingButNotForever) {
    // Each queue holds the answers to successive unprepare calls. Two still-playing answers mean a
    // third call, which succeeds. The last queue is 50 longer than the limit, so the limit must be
    // what ends the retries, not the end of the queue.
    struct Case {
        std::deque<MMRESULT> results;
        long expectedCalls;
    } cases[] = {
        {{MIDIERR_STILLPLAYING, MIDIERR_STILLPLAYING}, 3},
        {{MIDIERR_STILLPLAYING, MMSYSERR_INVALPARAM}, 2}, // another error ends the retry
        {std::deque<MMRESULT>(UNPREPARE_ATTEMPTS + 50, MIDIERR_STILLPLAYING), UNPREPARE_ATTEMPTS},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
        midi_.SetUnprepareResults(c.results);
        midi_.ClearLog();
        CloseOutput();
        const std::vector<std::string> ops = midi_.Ops();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "unprepare"), c.expectedCalls);
        // The device is closed even when the unprepare was given up.
        EXPECT_EQ(ops.back(), "close");
        ExpectClosed();
    }
}

TEST_F(OutputBindingTest, DeviceThatCannotOpenTakesNothing) {
    midi_.SetOpenResult(MMSYSERR_BADDEVICEID);
    FaultInjection faults;
    player.lastStatusSent = 0xB0;
    EXPECT_EQ(OpenOutput(1), OpenResult::DeviceRefused);
    // The requested device is recorded and running status is reset even though the open is
    // refused; nothing else is taken.
    EXPECT_EQ(player.outputDevice, 1);
    EXPECT_EQ(player.lastStatusSent, 0);
    const std::vector<std::string> &log = faults.Log();
    EXPECT_TRUE(std::find(log.begin(), log.end(), "dosAlloc") == log.end()) << "no reservation";
    EXPECT_TRUE(std::find(log.begin(), log.end(), "alloc") == log.end()) << "no block";
    ExpectClosed();
    midi_.SetOpenResult(MMSYSERR_NOERROR);
    EXPECT_EQ(OpenOutput(3), OpenResult::DeviceRefused); // an id without a port
    ExpectClosed();
}

TEST_F(OutputBindingTest, EveryFailureSettingUpTheBlockUnwindsAndClosesTheDevice) {
    for (const char *operation : {"alloc", "lock", "pageLock"}) {
        // A new injector for each round, so the fault of one operation does not carry over into
        // the next.
        FaultInjection faults;
        faults.FailOperation(operation);
        midi_.ClearLog();
        EXPECT_EQ(OpenOutput(0), OpenResult::NoLongBuffer) << operation;
        EXPECT_EQ(midi_.Ops().back(), "close") << operation;
        ExpectClosed();
    }
    // This failure comes from the device and not from the kernel, at a point where the block is
    // already allocated and locked.
    midi_.SetPrepareResult(MMSYSERR_NOMEM);
    EXPECT_EQ(OpenOutput(0), OpenResult::NoLongBuffer);
    ExpectClosed();
    midi_.SetPrepareResult(MMSYSERR_NOERROR);

    // Every single acquiring kernel call of an open failing in turn: either it still opens, or
    // it fails with nothing held. (A release that fails holds its block by definition.)
    std::vector<std::string> log;
    {
        FaultInjection counting;
        ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
        // The log is copied before the close, so the numbers tried below cover the calls of the
        // open alone.
        log = counting.Log();
        CloseOutput();
    }
    ASSERT_GT(log.size(), 3u);
    // Calls are counted from 1 while the log starts at 0, hence n - 1. The fault hits the call
    // that had this place in the clean run.
    for (uint64_t n = 1; n <= log.size(); ++n) {
        const std::string &operation = log[n - 1];
        if (operation == "dosFree" || operation == "free" || operation == "unlock" || operation == "pageUnlock") continue;
        FaultInjection faults;
        faults.FailCall(n);
        const OpenResult result = OpenOutput(0);
        // Only a successful open is closed here; a failed one must have undone its own steps
        // before returning.
        if (result == OpenResult::Opened) {
            CloseOutput();
        } else {
            EXPECT_EQ(result, OpenResult::NoLongBuffer) << "call " << n << ": " << operation;
        }
        ExpectClosed();
    }
}

TEST_F(OutputBindingTest, ReservationFollowsTheProfileSetting) {
    struct Case {
        const char *profile;
        bool reserves;
    } cases[] = {{nullptr, true}, {"[VudOzaruvSetup]\nAvoidDOSmem=0\n", false}, {"[VudOzaruvSetup]\nAvoidDOSmem=2\n", true}};
    for (const Case &c : cases) {
        // The settings of the previous round are removed first, so the case without a profile
        // really tests the default.
        std::filesystem::remove(Scratch() / "config" / "ZOVAVODU.INI");
        if (c.profile != nullptr) WriteProfile(c.profile);
        FaultInjection faults;
        ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
        const std::vector<std::string> &log = faults.Log();
        const auto dos = std::find(log.begin(), log.end(), "dosAlloc");
        EXPECT_EQ(dos != log.end(), c.reserves) << (c.profile ? c.profile : "no profile");
        if (c.reserves) {
            // The reservation has to come before the block is allocated; both positions are
            // counted from the start of the same log.
            EXPECT_LT(dos - log.begin(), std::find(log.begin(), log.end(), "alloc") - log.begin());
        }
        EXPECT_EQ(ConventionalBlocksHeld(), 0u);
        CloseOutput();
    }
}

TEST_F(OutputBindingTest, SynthesizerDevicesGoToTheDriverAndNeverToAPort) {
    RecordingDriver driver;
    ASSERT_EQ(OpenOutput(0x7FFF), OpenResult::Opened);
    EXPECT_EQ(player.outputHandle, 0x7FFF);
    // LoadLibrary reports errors as small nonzero values, so a nonzero handle alone would not
    // prove that the driver was loaded.
    EXPECT_GE(player.outputDriver, FIRST_MODULE_HANDLE);
    SendNoteOn(0, 60, 100, SEND_NORMAL);
    SendNoteOn(0, 62, 100, SEND_NORMAL);
    SendProgramChange(1, 5, SEND_NORMAL);
    SendProgramChange(1, 6, SEND_NORMAL);
    CloseOutput();
    ExpectClosed();

    std::vector<DriverCall> calls = driver.Calls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].name, RERED_DRIVER_OPEN_ENTRY);
    EXPECT_EQ(calls[1].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    // Running status holds for the driver too: the second note goes without its 90, and the second
    // program change is the single byte 06.
    EXPECT_EQ(calls[2].bytes, (std::vector<uint8_t>{0x3E, 0x64}));
    EXPECT_EQ(calls[3].bytes, (std::vector<uint8_t>{0xC1, 0x05}));
    EXPECT_EQ(calls[4].bytes, (std::vector<uint8_t>{0x06}));
    EXPECT_EQ(calls[5].bytes, (std::vector<uint8_t>{0xB0, 0x40, 0x00}));
    EXPECT_EQ(calls.back().name, RERED_DRIVER_CLOSE_ENTRY);
    // 4 messages, 32 controllers, 2 note offs (the first with its status, as 90 after B0).
    EXPECT_EQ(calls.size(), 1u + 4 + 32 + 2 + 1);

    driver.ClearLog();
    // The second and fourth values are cut to their low byte, 0x1FF to 0xFF and 0x300 to 0, while
    // 0x1234 passes whole.
    SetMwSpec(0x1234, 0x1FF, 2, 0x300);
    ASSERT_EQ(OpenOutput(0x7FFE), OpenResult::Opened);
    EXPECT_EQ(player.outputHandle, 0x7FFE);
    SetMwSpec(9, 9, 9, 9); // counts from the next open only
    CloseOutput();
    calls = driver.Calls();
    EXPECT_EQ(calls.front().name, RERED_DRIVER_HOSTED_OPEN_ENTRY);
    EXPECT_EQ(calls.front().args, (std::vector<uint32_t>{0x1234, 0xFF, 2, 0}));
    EXPECT_EQ(calls[1].name, RERED_DRIVER_HOSTED_SEND_ENTRY);
    EXPECT_EQ(calls.back().name, RERED_DRIVER_HOSTED_CLOSE_ENTRY);
    EXPECT_TRUE(midi_.Calls().empty());
    ExpectClosed();
}

TEST_F(OutputBindingTest, DriverThatCannotOpenOrLacksAnEntryFailsTheOpen) {
    struct Case {
        int16_t device;
        const char *lacking; // null: the driver's own open fails
    } cases[] = {
        {0x7FFF, RERED_DRIVER_OPEN_ENTRY}, {0x7FFF, RERED_DRIVER_CLOSE_ENTRY}, {0x7FFF, RERED_DRIVER_SEND_ENTRY}, {0x7FFF, nullptr},
        {0x7FFE, RERED_DRIVER_HOSTED_OPEN_ENTRY},     {0x7FFE, RERED_DRIVER_HOSTED_CLOSE_ENTRY},        {0x7FFE, RERED_DRIVER_HOSTED_SEND_ENTRY},             {0x7FFE, nullptr},
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        if (c.lacking != nullptr) {
            driver.Lack({c.lacking});
        } else {
            // A nonzero result makes the driver's open fail, for the plain entry and the hosted
            // one alike.
            driver.SetOpenResults(1, 1);
        }
        EXPECT_EQ(OpenOutput(c.device), OpenResult::DeviceRefused) << c.device << " " << (c.lacking ? c.lacking : "open fails");
        ExpectClosed();
        const std::vector<std::string> names = driver.CallNames();
        // A driver that was not opened must not get a close, whichever entry was missing.
        EXPECT_TRUE(std::find(names.begin(), names.end(), RERED_DRIVER_CLOSE_ENTRY) == names.end());
        EXPECT_TRUE(std::find(names.begin(), names.end(), RERED_DRIVER_HOSTED_CLOSE_ENTRY) == names.end());
    }
    // No driver file at all.
    ::setenv("RERED_DRIVER_DIR", Scratch().c_str(), 1);
    // The driver folder now points at the scratch directory, so the load itself fails and the
    // result is the same refusal.
    EXPECT_EQ(OpenOutput(0x7FFF), OpenResult::DeviceRefused);
    ExpectClosed();
}

TEST_F(OutputBindingTest, DriverIsClosedAndUnloadedWhenTheBlockCannotBeSetUp) {
    RecordingDriver driver;
    FaultInjection faults;
    // Page locking comes after the driver has been opened, so this failure has to undo the driver
    // as well as the block.
    faults.FailOperation("pageLock");
    EXPECT_EQ(OpenOutput(0x7FFF), OpenResult::NoLongBuffer);
    // The exact list also shows that no silencing messages are sent on this path: the open is
    // followed directly by the close.
    EXPECT_EQ(driver.CallNames(), (std::vector<std::string>{RERED_DRIVER_OPEN_ENTRY, RERED_DRIVER_CLOSE_ENTRY}));
    ExpectClosed();
}

} // namespace
