/*
 * Drives a song through the exported start, stop, locate and step calls, with a hand-moved clock
 * and recording ports and drivers in place of real ones. A typical test opens a song, starts it,
 * moves the clock, then checks the global player, the sequencer record in its songBlock and the
 * logged MIDI calls. Progress shows in two places: player.songPosition counts milliseconds, while
 * TicksRun reads the ticks taken off a long silent track. They differ by the priming step, which a
 * timer-driven start runs without moving the position.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "state/player_state.h"
#include <rered/rered.h>
#include <rered/rered_driver.h>
#include "platform/kernel/mm_timer.h"
#include "state/sequencer_state.h"
#include "sequencer/transport.h"
#include "tests/sequencer/channel_messages.h"
#include "tests/support/manual_timer.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_driver_control.h"
#include "tests/support/recording_midi_out.h"
#include "tests/support/smf_builder.h"

using namespace legacy;

namespace {

// At 480 ticks a quarter and 500000 microseconds a quarter this lasts about 1041 seconds, far past
// the positions these tests reach, so the counting track does not end under them.
constexpr uint32_t COUNTER_TICKS = 1000000;

class TransportTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // A fixed starting time, from which the lastTickTime values below follow: 1000 at the
        // start, 1030 after three steps.
        timer.SetTime(1000);
    }

    // Opens a song of division 480 at 120 bpm whose last track only counts ticks.
    void OpenSong(smf::File file = {}) {
        // file is a copy, so the caller's own song does not gain the extra track. The counter goes
        // last to leave the caller's tracks at their indexes and keep the tempo map in the first
        // one.
        file.tracks.push_back(smf::Track().End(COUNTER_TICKS));
        ASSERT_EQ(SQPOPEN(WriteFile("song.mid", file.Build()).c_str(), nullptr), RERED_OK);
        counter_ = static_cast<uint16_t>(file.tracks.size() - 1);
    }
    // The counter's only event waits COUNTER_TICKS ticks and its delta falls by one a tick, so the
    // difference is the ticks run since the song's start. Valid after OpenSong only, which sets
    // counter_.
    uint32_t TicksRun() const {
        return COUNTER_TICKS - SequencerStateRef(player.songBlock).Cursor(counter_).Delta();
    }
    // Copies the bytes, so that a later call can be shown to have left the record alone. The MIDI
    // image behind it is not included.
    std::vector<uint8_t> Record() const { return {player.songBlock, player.songBlock + SEQUENCER_STATE_SIZE}; }

    ManualTimer timer;
    RecordingMidiOut ports{2};
    uint16_t counter_ = 0;
};

TEST_F(TransportTest, StartPrimesOneStepStartsTheTimerAndStopUndoesIt) {
    smf::File file;
    file.tracks.push_back(smf::Track().NoteOn(0, 3, 60, 100).NoteOff(4800, 3, 60).End(0));
    OpenSong(file);

    ASSERT_EQ(SQPPLAYSTART(1, 0), 0);
    EXPECT_EQ(DecodeShortMessages(ports.ShortMessages()), (std::vector<ChannelMessage>{{0x93, 60, 100}}))
        << "the priming step sends the first 10 ms at once";
    // A step is worth 480 * 10 * 1000 = 4,800,000 units and a tick adds 500,000, so ticks 0 to 9
    // run and 200,000 units are carried over.
    EXPECT_EQ(TicksRun(), 10u);
    EXPECT_EQ(player.songPosition, 0u) << "the priming step does not move the position";
    EXPECT_EQ(player.lastTickTime, 1000u);
    EXPECT_EQ(timer.LiveTimers(), 1u);
    EXPECT_EQ(timer.LastDelay(), 10);
    EXPECT_EQ(timer.LastResolution(), 10);
    EXPECT_EQ(timer.LastFlags(), TIME_PERIODIC);
    EXPECT_EQ(timer.OpenPeriodRequests(), 1);
    EXPECT_EQ(player.playDevice, 1);
    EXPECT_EQ(SQPPLAYSTART(1, 0), -1) << "already playing";

    ASSERT_EQ(SQPPLAYSTOP(), 0);
    EXPECT_EQ(player.timerId, 0);
    EXPECT_EQ(timer.LiveTimers(), 0u);
    EXPECT_EQ(timer.OpenPeriodRequests(), 0);
    EXPECT_EQ(ports.OpenHandles(), 0u);
    EXPECT_EQ(player.playDevice, 1) << "a MIDI port keeps its id after the stop";
    EXPECT_EQ(SQPPLAYSTOP(), -1);

    // A stop leaves the sequencer where it was; the next start primes one more step.
    ASSERT_EQ(SQPPLAYSTART(1, 0), 0);
    // Two steps need 9,600,000 units, which takes 20 ticks. The second step starts from the
    // carried 200,000, so a start that reset the accumulator or the cursors would show here.
    EXPECT_EQ(TicksRun(), 20u);
    EXPECT_EQ(player.songPosition, 0u);
}

TEST_F(TransportTest, CallbackRunsOneStepPerElapsed10MsAndCatchesUp) {
    OpenSong();
    ASSERT_EQ(SQPPLAYSTART(0, 0), 0);
    // The priming step's ticks are set aside, since the position does not count them.
    const uint32_t primed = TicksRun();

    timer.AdvanceAndFire(9);
    EXPECT_EQ(player.songPosition, 0u);
    timer.AdvanceAndFire(26); // 35 ms since the start
    EXPECT_EQ(player.songPosition, 30u);
    // Only whole steps move lastTickTime. Setting it to the clock, 1035, would lose the 5 ms and
    // let the song drift behind.
    EXPECT_EQ(player.lastTickTime, 1030u) << "5 ms behind the clock";
    // Steps take 9 or 10 ticks as the remainder moves: after 1, 2, 3 and 4 steps the totals are
    // 10, 20, 29 and 39.
    EXPECT_EQ(TicksRun() - primed, 10u + 9 + 10);

    // Skipped while a host call sends, or while another callback runs; caught up afterwards.
    player.sendBusy = 1;
    timer.AdvanceAndFire(20);
    EXPECT_EQ(player.songPosition, 30u);
    player.sendBusy = 0;
    player.timerNesting = 1;
    timer.Fire();
    EXPECT_EQ(player.songPosition, 30u);
    EXPECT_EQ(player.timerNesting, 1) << "the nested callback lowers what it raised";
    player.timerNesting = 0;
    // The clock stands at 1055 and lastTickTime still at 1030, so the 25 ms owed give two steps
    // and leave 5 ms for later.
    timer.Fire();
    EXPECT_EQ(player.songPosition, 50u);
    EXPECT_EQ(player.lastTickTime, 1050u);
}

TEST_F(TransportTest, QuickPlayRunsEightStepsPer10Ms) {
    // Each call returns the setting that the call before it stored. Playback below runs with 0xFF,
    // so fast stepping does not hang on the value 1.
    EXPECT_EQ(SQPQUICKPLAY(0x0101), 0);
    EXPECT_EQ(SQPQUICKPLAY(0x0100), 1) << "only the low byte is kept";
    EXPECT_EQ(SQPQUICKPLAY(0x01FF), 0);
    OpenSong();
    ASSERT_EQ(SQPPLAYSTART(0, 0), 0);
    const uint32_t primed = TicksRun();
    timer.AdvanceAndFire(10);
    EXPECT_EQ(player.songPosition, 80u);
    // Real time moves on by 10 ms while the song moves by 80; tying lastTickTime to the song
    // position would put it ahead of the clock.
    EXPECT_EQ(player.lastTickTime, 1010u);
    EXPECT_EQ(TicksRun() - primed, 10u + 9 + 10 + 9 + 10 + 9 + 10 + 10) << "eight steps of ticks";
    EXPECT_EQ(SQPQUICKPLAY(0), 0xFF);
}

TEST_F(TransportTest, TheSongEndSetsFinishedAndAStartAfterItPlaysNothing) {
    smf::File file;
    file.tracks.push_back(smf::Track().NoteOn(0, 0, 60, 100).NoteOff(40, 0, 60).End(0));
    // Opened without the counter track, which would keep the song running long past tick 40.
    ASSERT_EQ(SQPOPEN(WriteFile("short.mid", file.Build()).c_str(), nullptr), RERED_OK);
    ASSERT_EQ(SQPPLAYSTART(0, 0), 0);
    timer.AdvanceAndFire(100);
    EXPECT_EQ(player.songFinished, 1);
    // Tick 40 needs 20,000,000 units, and four steps pay for 19,200,000. The step in which the
    // song ends still counts, so steps 2 to 5 give 40 ms.
    EXPECT_EQ(player.songPosition, 40u) << "tick 40 falls in the fifth step, the first being the priming one";
    EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(timer.LiveTimers(), 1u) << "the timer runs on until the host stops";
    timer.AdvanceAndFire(100);
    EXPECT_EQ(player.songPosition, 40u);

    ASSERT_EQ(SQPPLAYSTOP(), 0);
    ports.ClearLog();
    // The start succeeds although the song is over; only a locate clears songFinished and rewinds
    // the cursors.
    ASSERT_EQ(SQPPLAYSTART(0, 0), 0);
    timer.AdvanceAndFire(100);
    EXPECT_EQ(player.songPosition, 40u);
    EXPECT_TRUE(ports.ShortMessages().empty());

    ASSERT_EQ(SQPLOCATE(0, 0, 0), 0);
    EXPECT_EQ(player.songFinished, 0);
    ports.ClearLog();
    ASSERT_EQ(SQPPLAYSTART(0, 0), 0);
    EXPECT_EQ(DecodeShortMessages(ports.ShortMessages()).front(), (ChannelMessage{0x90, 60, 100}));
}

TEST_F(TransportTest, LocateStopsAndResetsToTheExactPosition) {
    OpenSong();
    ASSERT_EQ(SQPPLAYSTART(0, 0), 0);
    timer.AdvanceAndFire(50);
    ports.ClearLog();

    ASSERT_EQ(SQPLOCATE(12345, 0, 0), 0);
    EXPECT_EQ(player.timerId, 0);
    EXPECT_EQ(timer.LiveTimers(), 0u);
    // The position keeps the exact target, while the sequencer runs just the 1234 whole steps in
    // it and leaves the last 5 ms out.
    EXPECT_EQ(player.songPosition, 12345u);
    // 1234 steps of 4.8M tempo units at 500000 a tick: the smallest t with t * 500000 >= 1234 * 4.8M.
    EXPECT_EQ(TicksRun(), 11847u);
    EXPECT_EQ(SequencerStateRef(player.songBlock).Accumulator(), 300000u) << "11847 * 500000 - 1234 * 4.8M";
    EXPECT_EQ(GETSONGWORK(), player.songBlock);
    for (const std::string &op : ports.Ops()) EXPECT_NE(op, "open") << "a silent locate opens nothing";
    EXPECT_EQ(SQPLOCATE(0, 0, 0), 0);
    EXPECT_EQ(TicksRun(), 0u);
}

TEST_F(TransportTest, ChaseSendsEverythingButNotesAndTheFirst10MsTwice) {
    smf::File file;
    file.tracks.push_back(smf::Track()
                              .Channel(0, 0xC1, {5})
                              .NoteOn(0, 1, 60, 100)
                              .Channel(20, 0xB1, {7, 90})
                              .NoteOff(0, 1, 60)
                              .Channel(0, 0xE1, {0, 64})
                              .NoteOn(10000, 1, 62, 100)
                              .End(0));
    OpenSong(file);

    // The first pass covers ticks 0 to 9 and so holds only the program change. The second begins
    // again at tick 0 and runs ten steps, ticks 0 to 95, which takes in the events on tick 20 but
    // not the note far behind them.
    ASSERT_EQ(SQPLOCATE(100, 1, 1), 0);
    EXPECT_EQ(ports.OpenHandles(), 0u) << "the chase output is closed again";
    // Channel 1's messages, up to the silencing that closing the output sends.
    std::vector<ChannelMessage> sent;
    for (const ChannelMessage &m : DecodeShortMessages(ports.ShortMessages())) {
        if ((m.status & 0x0F) == 1 && sent.size() < 4) sent.push_back(m);
    }
    const std::vector<ChannelMessage> expected = {
        {0xC1, 5, 0},                               // first pass: the first 10 ms
        {0xC1, 5, 0}, {0xB1, 7, 90}, {0xE1, 0, 64}, // second pass: up to 100 ms
    };
    EXPECT_EQ(sent, expected);
    for (const ChannelMessage &m : DecodeShortMessages(ports.ShortMessages())) {
        // In MIDI a 0x90 status with velocity 0 means note off, so only a nonzero velocity counts
        // as a note on.
        EXPECT_FALSE((m.status & 0xF0) == 0x90 && m.data2 != 0) << "no note on";
    }
    EXPECT_EQ(player.songPosition, 100u);

    ports.ClearLog();
    ASSERT_EQ(SQPLOCATE(100, 0, 1), 0);
    EXPECT_TRUE(ports.Calls().empty()) << "a silent locate sends nothing";

    // The chase output cannot open: -1, stopped, position and sequencer as they were.
    const std::vector<uint8_t> before = Record();
    // The target differs from the 100 ms already reached, so a reset made before the output failed
    // to open would show in the position and in the record.
    EXPECT_EQ(SQPLOCATE(5000, 1, 7), -1);
    EXPECT_EQ(player.songPosition, 100u);
    EXPECT_EQ(Record(), before);
}

TEST_F(TransportTest, HostedPlaybackIsSteppedByTheHostOnly) {
    RecordingDriver driver;
    smf::File file;
    file.tracks.push_back(smf::Track().NoteOn(0, 0, 60, 100).End(960));
    ASSERT_EQ(SQPOPEN(WriteFile("hosted.mid", file.Build()).c_str(), nullptr), RERED_OK);
    EXPECT_EQ(SQPSEQDRIVE(10), -1) << "not started";

    const std::vector<uint8_t> before = Record();
    ASSERT_EQ(SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 0), 0);
    // The stored id marks the player as started though no timer exists, which is why a second
    // start is refused below.
    EXPECT_EQ(player.timerId, HOSTED_TIMER_ID);
    EXPECT_EQ(timer.LiveTimers(), 0u);
    EXPECT_EQ(Record(), before) << "no priming step";
    EXPECT_EQ(SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 0), -1);

    EXPECT_EQ(SQPSEQDRIVE(25), 0);
    EXPECT_EQ(player.songPosition, 20u);
    // Had the 5 ms left over from the 25 been kept, these 9 would have completed a third step.
    EXPECT_EQ(SQPSEQDRIVE(9), 0);
    EXPECT_EQ(player.songPosition, 20u) << "the part below 10 ms is dropped";
    timer.AdvanceAndFire(100);
    ROZIZEVUVADODO(0, 0, 0, 0, 0);
    EXPECT_EQ(player.songPosition, 20u) << "no callback steps a hosted song";

    EXPECT_EQ(SQPSEQDRIVE(0xFFFFFFFF), 1);
    // Tick 960 needs 480,000,000 units, exactly 100 steps, and a tick on a boundary belongs to the
    // next step. With no priming step, all 101 steps count in the position.
    EXPECT_EQ(player.songPosition, 1010u) << "tick 960 lies at 1000 ms, the first tick of step 101";
    EXPECT_EQ(SQPSEQDRIVE(10), 1);
    EXPECT_EQ(player.songPosition, 1010u);

    ASSERT_EQ(SQPPLAYSTOP(), 0);
    EXPECT_EQ(player.playDevice, NO_PLAY_DEVICE);
    EXPECT_EQ(SQPSEQDRIVE(10), -1) << "stopped";
}

TEST_F(TransportTest, SeqDriveRefusesWithoutStepping) {
    EXPECT_EQ(SQPSEQDRIVE(100), -1) << "no song";
    OpenSong();
    ASSERT_EQ(SQPPLAYSTART(0, 0), 0);
    // Taken after the start, so the priming step is already in it and any difference would come
    // from the refused call.
    const std::vector<uint8_t> before = Record();
    EXPECT_EQ(SQPSEQDRIVE(100), -1) << "the timer drives";
    EXPECT_EQ(player.songPosition, 0u);
    EXPECT_EQ(Record(), before);
}

TEST_F(TransportTest, ARefusedTimerLeavesThePlayerStoppedAsItWas) {
    OpenSong();
    // Taken before the start, so the comparison below fails if the ticks of the priming step stay
    // in the record.
    const std::vector<uint8_t> before = Record();
    timer.RefuseTimers(true);
    EXPECT_EQ(SQPPLAYSTART(1, 0), -2);
    EXPECT_EQ(player.timerId, 0);
    // Port 1 was asked for, so 0 shows that the failed start did not leave its device behind.
    EXPECT_EQ(player.playDevice, 0);
    EXPECT_EQ(timer.OpenPeriodRequests(), 0);
    EXPECT_EQ(ports.OpenHandles(), 0u);
    EXPECT_EQ(Record(), before) << "the priming step is taken back";
    EXPECT_EQ(SQPPLAYSTOP(), -1);
    timer.RefuseTimers(false);
    // A timer id left over from the failed start would make this return -1 as already playing.
    EXPECT_EQ(SQPPLAYSTART(1, 0), 0);
}

TEST_F(TransportTest, SynthPlaybackTakesLevelSnapshotsAndReleasesTheDriver) {
    RecordingDriver driver;
    std::array<uint8_t, 16> levels{};
    std::array<uint8_t, 32> leftRight{};
    // Values of 1 to 16 and 100 to 131 are all nonzero and do not overlap, so a missing, shifted
    // or swapped copy shows in the ring.
    for (int i = 0; i < 16; ++i) levels[i] = static_cast<uint8_t>(i + 1);
    for (int i = 0; i < 32; ++i) leftRight[i] = static_cast<uint8_t>(100 + i);
    driver.SetLevels(levels, leftRight);
    OpenSong();
    // Stale contents and a stale index, so that the zeros below can only come from the start.
    std::memset(player.levelRing, 0xEE, sizeof player.levelRing);
    player.levelIndex = 42;

    ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 0), 0);
    EXPECT_EQ(player.levelIndex, 0);
    EXPECT_EQ(player.levelRing[99][47], 0) << "the ring is cleared by the start";
    EXPECT_NE(player.getTrackLevel, nullptr);
    EXPECT_NE(player.getMasterVolume, nullptr);
    timer.AdvanceAndFire(30);
    // Three steps write rows 0 to 2, each with 16 levels followed by 32 left and right values. The
    // priming step took no snapshot, and row 3 is still clear.
    EXPECT_EQ(player.levelIndex, 3);
    EXPECT_EQ(player.levelRing[2][0], 1);
    EXPECT_EQ(player.levelRing[2][15], 16);
    EXPECT_EQ(player.levelRing[2][16], 100);
    EXPECT_EQ(player.levelRing[2][47], 131);
    EXPECT_EQ(player.levelRing[3][0], 0);

    ASSERT_EQ(SQPPLAYSTOP(), 0);
    EXPECT_EQ(player.playDevice, NO_PLAY_DEVICE);
    EXPECT_EQ(player.levelDriver, 0);
    // The pointers were looked up in the driver, so they have to go together with its handle.
    EXPECT_EQ(player.getTrackLevel, nullptr);
    EXPECT_EQ(player.getDriveMargin, nullptr);
}

TEST_F(TransportTest, ADriverWithoutTheLevelEntryTakesNoSnapshots) {
    RecordingDriver driver;
    driver.Lack({RERED_DRIVER_LEVELS_ENTRY});
    OpenSong();
    ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 0), 0);
    // One missing entry turns off the snapshots alone: the start succeeds, the other entries are
    // still looked up and the song steps as usual.
    EXPECT_EQ(player.getTrackLevel, nullptr);
    EXPECT_NE(player.setMasterVolume, nullptr);
    timer.AdvanceAndFire(30);
    EXPECT_EQ(player.songPosition, 30u);
    EXPECT_EQ(player.levelIndex, 0);
    EXPECT_EQ(SQPPLAYSTOP(), 0);
}

TEST_F(TransportTest, ReadClockNeverGoesBackByUpTo65536Ms) {
    // The rows run in order, each judged against the clock the row before it left. Distances are
    // unsigned 32-bit: 990 is 10 behind 1000 and is held, 65536 behind is held too, 65537 is not.
    // From 0xFFFFFFF0 a reading of 5 is 21 ms ahead, and seen backwards the distance is far above
    // 65536.
    const struct {
        uint32_t reading, expected;
    } readings[] = {
        {1000, 1000},
        {990, 1000},
        {1005, 1005},
        {1005u - 65536u, 1005},
        {1005u - 65537u, 1005u - 65537u}, // further back: taken as it is
        {0xFFFFFFF0, 0xFFFFFFF0},
        {5, 5}, // the 32-bit wrap goes forward
    };
    for (const auto &r : readings) {
        timer.SetTime(r.reading);
        EXPECT_EQ(ReadClock(), r.expected) << r.reading;
        EXPECT_EQ(player.lastClock, r.expected);
    }
    EXPECT_EQ(player.clockStarted, 1);
}

} // namespace
