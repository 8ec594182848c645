// A step takes the ticks on which no track is due all at once. It must end exactly where
// running them one by one ends: same record, same messages in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "state/player_state.h"
#include "output/output_binding.h"
#include "sequencer/event_interpreter.h"
#include "sequencer/scheduler.h"
#include "tests/sequencer/song_image.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_midi_out.h"
#include "tests/support/smf_builder.h"

namespace {

// One step the plain way: every tick visits every active cursor.
int16_t TickByTickStep(uint8_t *bytes) {
    SequencerStateRef state(bytes);
    if (!state.Running()) return 1;
    for (;;) {
        const uint32_t accumulator = state.Accumulator();
        if (accumulator >= state.StepPeriod()) {
            state.SetAccumulator(accumulator - state.StepPeriod());
            return 0;
        }
        const uint32_t tempo = state.Tempo();
        state.SetAccumulator(tempo > UINT32_MAX - accumulator ? UINT32_MAX : accumulator + tempo);
        const uint16_t mode = state.SendMode();
        for (uint16_t i = 0; i < std::min(state.TrackCount(), MAX_TRACKS); ++i) {
            TrackCursorRef cursor = state.Cursor(i);
            if (cursor.Active() == 0) continue;
            if (cursor.Delta() > 0) {
                cursor.SetDelta(cursor.Delta() - 1);
                continue;
            }
            const uint32_t next = RunTrackEvents(bytes, i, mode);
            if (next != 0) {
                cursor.SetDelta(next - 1);
                continue;
            }
            cursor.SetActive(0);
            state.SetActiveTracks(static_cast<uint16_t>(state.ActiveTracks() - 1));
            if (state.ActiveTracks() == 0) {
                state.SetFlags(state.Flags() & ~FLAG_RUNNING);
                return 1;
            }
        }
    }
}

std::string Describe(SongBlockImage &song) {
    SequencerStateRef record = song.Record();
    std::ostringstream text;
    text << "flags " << int{record.Flags()} << ", tempo " << record.Tempo() << ", accumulator "
         << record.Accumulator() << ", active " << record.ActiveTracks() << ", cursors";
    for (uint16_t i = 0; i < std::min(record.TrackCount(), MAX_TRACKS); ++i) {
        const TrackCursorRef cursor = record.Cursor(i);
        text << " [" << int{cursor.Active()} << " " << cursor.Delta() << " @" << cursor.EventPtr() << "]";
    }
    return text.str();
}

struct StepCase {
    const char *what;
    uint16_t division;
    std::vector<smf::Track> tracks;
    int steps;
    std::function<void(SequencerStateRef)> rewrite = nullptr; // as a host could through GETSONGWORK
};

std::vector<StepCase> Cases() {
    std::vector<StepCase> cases;
    cases.push_back({"several tracks, deltas of 0 and more, ending mid-step", 480,
                     {smf::Track()
                          .NoteOn(0, 0, 60, 100)
                          .NoteOff(7, 0, 60)
                          .NoteOn(0, 0, 62, 90)
                          .SysEx(13, smf::Bytes({0x41, 0x10, 0xF7}))
                          .NoteOff(1, 0, 62)
                          .End(40),
                      smf::Track()
                          .NoteOn(3, 1, 40, 50)
                          .NoteOn(0, 1, 43, 50)
                          .NoteOff(25, 1, 40)
                          .NoteOff(0, 1, 43)
                          .Channel(9, 0xB1, {7, 100})
                          .End(2),
                      smf::Track().NoteOn(0, 9, 36, 127).NoteOff(1, 9, 36).NoteOn(10, 9, 38, 64).End(50)},
                     12});
    // 240 ticks of tempo 1 fill a step of division 24; the reference can still walk them.
    cases.push_back({"tempo changes inside steps, from fast to tiny to slow", 24,
                     {smf::Track()
                          .Tempo(2, 100000)
                          .Tempo(3, 1)
                          .Tempo(100000, 30000)
                          .Tempo(20, 2000000)
                          .Tempo(3, 1)
                          .End(700000),
                      smf::Track()
                          .NoteOn(1, 2, 50, 60)
                          .NoteOff(100002, 2, 50)
                          .NoteOn(0, 2, 52, 60)
                          .Channel(17, 0xE2, {0, 0x40})
                          .NoteOff(2, 2, 52)
                          .End(250000)},
                     60});
    cases.push_back({"tempo 1 throughout, events on a step's last and first ticks, the end on a boundary", 2,
                     {smf::Track()
                          .Tempo(0, 1)
                          .NoteOn(12345, 0, 70, 1)
                          .NoteOff(0, 0, 70)
                          .NoteOn(7654, 0, 71, 2) // tick 19999, the last of the first step
                          .NoteOff(1, 0, 71)      // tick 20000, the first of the second
                          .End(0),
                      smf::Track().NoteOn(0, 5, 40, 3).NoteOff(39999, 5, 40).End(1),
                      smf::Track().End(60000)},
                     6});
    cases.push_back({"a tempo slower than a step", 24,
                     {smf::Track().Tempo(0, 2000000).End(5), smf::Track().NoteOn(1, 3, 1, 1).NoteOff(2, 3, 1).End(4)},
                     120});
    // A tempo near 2^32 saturates the accumulator; the carried remainder then pays several
    // steps without a tick.
    cases.push_back({"a saturating tempo", 65535,
                     {smf::Track().Meta(0, 0x51, smf::BigEndian32(0xFFFFFF00)).NoteOn(1, 4, 9, 9).End(1),
                      smf::Track().NoteOff(0, 4, 9).End(2)},
                     30});
    cases.push_back({"two tracks end on one tick, mid-step", 480,
                     {smf::Track().End(15), smf::Track().NoteOn(4, 6, 1, 1).End(6),
                      smf::Track().NoteOn(15, 6, 2, 2).End(0)},
                     4});
    cases.push_back({"a record that undercounts its active tracks", 480,
                     {smf::Track().End(25), smf::Track().NoteOn(100, 7, 1, 1).End(5)}, 5,
                     [](SequencerStateRef record) { record.SetActiveTracks(1); }});
    cases.push_back({"a running record without an active cursor", 480,
                     {smf::Track().End(3), smf::Track().End(4)}, 5, [](SequencerStateRef record) {
                         record.Cursor(0).SetActive(0);
                         record.Cursor(1).SetActive(0);
                     }});
    return cases;
}

struct StepOutcome {
    int16_t result;
    std::string described;
    std::vector<uint8_t> record;
    std::vector<uint32_t> shorts;
    std::vector<std::vector<uint8_t>> longs;
};

class StepEquivalenceTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ASSERT_EQ(OpenOutput(0), OpenResult::Opened);
    }
    void TearDown() override {
        CloseOutput();
        PlayerTest::TearDown();
    }

    // The track extents follow one record at a time, so the two ways run one after the other,
    // each from a fresh reset.
    std::vector<StepOutcome> RunSteps(const StepCase &c, int16_t (*step)(uint8_t *)) {
        SongBlockImage song(smf::Song(c.division, c.tracks));
        EXPECT_EQ(song.Reset(0), 0);
        if (c.rewrite) c.rewrite(song.Record());
        player.lastStatusSent = 0;
        std::vector<StepOutcome> outcomes;
        for (int i = 0; i < c.steps; ++i) {
            ports.ClearLog();
            const int16_t result = step(song.State());
            outcomes.push_back({result, Describe(song),
                                std::vector<uint8_t>(song.State(), song.State() + SEQUENCER_STATE_SIZE),
                                ports.ShortMessages(), ports.LongMessages()});
        }
        return outcomes;
    }

    RecordingMidiOut ports{1};
};

TEST_F(StepEquivalenceTest, StepsEndWhereTickByTickStepsEnd) {
    for (const StepCase &c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<StepOutcome> expected = RunSteps(c, TickByTickStep);
        const std::vector<StepOutcome> actual = RunSteps(c, AdvanceStep);
        size_t messages = 0;
        int ended = -1;
        for (int step = 0; step < c.steps; ++step) {
            const StepOutcome &want = expected[static_cast<size_t>(step)];
            const StepOutcome &got = actual[static_cast<size_t>(step)];
            ASSERT_EQ(got.result, want.result) << "step " << step;
            ASSERT_EQ(got.described, want.described) << "step " << step;
            ASSERT_EQ(got.record, want.record) << "step " << step;
            ASSERT_EQ(got.shorts, want.shorts) << "step " << step;
            ASSERT_EQ(got.longs, want.longs) << "step " << step;
            messages += got.shorts.size() + got.longs.size();
            if (got.result == 1 && ended < 0) ended = step;
        }
        // The table is only worth something if its songs send, and end within their steps.
        if (c.rewrite == nullptr) {
            EXPECT_GT(messages, 0u);
            EXPECT_GE(ended, 0);
        }
    }
}

// Far beyond what a tick-by-tick reference could walk: division 65535 at tempo 1 makes a step
// 655,350,000 ticks.
TEST_F(StepEquivalenceTest, ATinyTempoRunsEveryTickOfItsSteps) {
    SongBlockImage song(smf::Song(65535, {smf::Track().Tempo(0, 1).End(0),
                                     smf::Track().NoteOn(1000000000, 0, 60, 100).End(400000000)}));
    ASSERT_EQ(song.Reset(0), 0);
    ASSERT_EQ(song.Record().Tempo(), 1u);
    ASSERT_EQ(song.Record().StepPeriod(), 655350000u);

    EXPECT_EQ(AdvanceStep(song.State()), 0);
    EXPECT_EQ(song.Cursor(1).Delta(), 1000000000u - 655350000u);
    EXPECT_EQ(song.Record().Accumulator(), 0u);
    EXPECT_TRUE(ports.ShortMessages().empty());

    // Step 2 holds ticks 655,350,000 to 1,310,699,999: the note on tick 10^9, then the wait for
    // the end at tick 1.4 × 10^9 runs down through the rest of the step.
    EXPECT_EQ(AdvanceStep(song.State()), 0);
    EXPECT_EQ(ports.ShortMessages(), std::vector<uint32_t>{0x00643C90});
    EXPECT_EQ(song.Cursor(1).Delta(), 400000000u - 1 - (1310699999u - 1000000000u));

    // The end comes 89,300,001 ticks into step 3, and the period is not paid.
    EXPECT_EQ(AdvanceStep(song.State()), 1);
    EXPECT_FALSE(song.Record().Running());
    EXPECT_EQ(song.Record().Accumulator(), 89300001u);
}

} // namespace
