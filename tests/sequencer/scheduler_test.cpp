/*
 * Checks how 10 ms steps are turned into ticks, and what a reset leaves behind. Each tick adds the
 * tempo to an accumulator; a step runs ticks while the sum is below the step period, then
 * subtracts the period and carries the rest. A reset runs the first step once to collect tempo and
 * names, starts the tracks again and then runs the steps up to the requested time. The tests drive
 * this with ResetSequencer, through Reset or directly, and with AdvanceStep, then compare the
 * record with sums worked out by hand.
 */
#include <gtest/gtest.h>

#include "sequencer/scheduler.h"
#include "tests/sequencer/song_image.h"
#include "tests/support/smf_builder.h"

namespace {

// Division 480; the first track only counts ticks: its cursor's delta runs down one a tick.
std::string TickCounterSong(uint16_t division = 480, uint32_t tempo = 0) {
    smf::File file;
    file.division = division;
    smf::Track conductor;
    // A tempo of 0 means no tempo event, which leaves the default of 500000. The value is written
    // in four bytes so that tempos beyond the usual three fit.
    if (tempo != 0) conductor.Meta(0, 0x51, smf::BigEndian32(tempo));
    conductor.End(0);
    file.tracks.push_back(conductor);
    file.tracks.push_back(smf::Track().End(1000000));
    return file.Build();
}

// Counts ticks by how far the second track's delta fell. This holds only while that track has no
// event due within the step, as its next delta would then replace the old one.
uint32_t TicksOfNextStep(SongBlockImage &song) {
    const uint32_t before = song.Cursor(1).Delta();
    EXPECT_EQ(AdvanceStep(song.State()), 0);
    return before - song.Cursor(1).Delta();
}

TEST(Scheduler, StepsRunTheTicksThatFitAndCarryTheRemainder) {
    SongBlockImage song(TickCounterSong());
    ASSERT_EQ(song.Reset(0), 0);
    // 10000 microseconds times the division of 480.
    EXPECT_EQ(song.Record().StepPeriod(), 4800000u);
    EXPECT_EQ(song.Record().Tempo(), 500000u);
    const struct {
        uint32_t ticks, accumulator;
    } expected[] = {{10, 200000}, {10, 400000}, {9, 100000}, {10, 300000}, {9, 0}};
    for (const auto &step : expected) {
        EXPECT_EQ(TicksOfNextStep(song), step.ticks);
        EXPECT_EQ(song.Record().Accumulator(), step.accumulator);
    }
}

TEST(Scheduler, TempoSlowerThanAStepAlternatesOneTickAndNone) {
    SongBlockImage song(TickCounterSong(96, 2000000));
    ASSERT_EQ(song.Reset(0), 0);
    EXPECT_EQ(song.Record().Tempo(), 2000000u) << "the first pass picks up the opening tempo";
    EXPECT_EQ(song.Record().StepPeriod(), 960000u);
    // The first tick adds 2000000, which pays for two steps of 960000 and leaves 80000. Each
    // further pair of steps adds another 80000, so after 24 steps 12 * 80000 = 960000 is carried,
    // just enough for one step without a tick.
    for (int step = 0; step < 24; ++step) EXPECT_EQ(TicksOfNextStep(song), step % 2 == 0 ? 1u : 0u) << step;
    EXPECT_EQ(TicksOfNextStep(song), 0u) << "the 25th step is paid by the carried remainder";
}

TEST(Scheduler, ResetRunsTheFirstStepForTempoAndNamesThenFastForwards) {
    smf::File file;
    // A tempo and a name inside the first 10 ms (tick 5), another of each at tick 20.
    file.tracks.push_back(smf::Track().Tempo(5, 400000).TrackName(0, "early").Tempo(15, 300000).End(0));
    file.tracks.push_back(smf::Track().TrackName(20, "late").End(1000000));
    SongBlockImage song(file.Build());

    ASSERT_EQ(song.Reset(0), 0);
    // The change to 300000 on tick 20 is outside the first step, so it is not met yet.
    EXPECT_EQ(song.Record().Tempo(), 400000u);
    EXPECT_EQ(song.Cursor(0).NamePtr(), song.OffsetOf(smf::VariableLength(5) + "early"));
    EXPECT_EQ(song.Cursor(1).NamePtr(), 0u) << "a name beyond the first step is not met by a reset to 0";
    EXPECT_EQ(song.Cursor(1).Delta(), 20u) << "the second pass restarts the tracks and runs no step";
    EXPECT_TRUE(song.Record().Running());
    EXPECT_EQ(song.Record().SendMode(), 0);
    EXPECT_EQ(song.Record().Accumulator(), 0u);

    // 25 ms: two steps of the second pass, 5 ms dropped. Step 1 runs ticks 0..11 at 400000;
    // step 2 runs 12..20 at 400000 and, after the tempo change at tick 20, 21..24 at 300000.
    ASSERT_EQ(song.Reset(25), 0);
    // The name on tick 20 loads the delta of 1000000; tick 20 itself takes one off, and ticks 21
    // to 24 take four.
    EXPECT_EQ(song.Cursor(1).Delta(), 1000000u - 1 - 4);
    EXPECT_EQ(song.Cursor(1).NamePtr(), song.OffsetOf(smf::VariableLength(4) + "late"));
    EXPECT_EQ(song.Record().Tempo(), 300000u);
}

TEST(Scheduler, ResetClearsTheWholeRecordAndKeepsTheLayout) {
    smf::File file;
    file.tracks.push_back(smf::Track().End(100));
    file.tracks.push_back(smf::Track().End(7));
    SongBlockImage song(file.Build(), std::string("Title"));
    ASSERT_EQ(song.Reset(0), 0);
    // Reads the raw bytes instead of the accessors, so a change of layout is caught. Cursors start
    // at byte 20 and take 14 bytes each: delta at 0, event offset at 4, name offset at 8 and the
    // active mark at 12.
    const uint8_t *bytes = song.State();
    EXPECT_EQ(bytes[0], FLAG_RUNNING);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_EQ(GetLittle16(bytes + 16), 2);
    EXPECT_EQ(GetLittle16(bytes + 18), 2);
    EXPECT_EQ(GetLittle32(bytes + 20), 100u); // cursor 0 delta
    // The five letters of the title and its terminator are the last six bytes of the block.
    EXPECT_EQ(GetLittle32(bytes + 20 + 8), song.Size() - 6) << "the title wins cursor 0's name";
    EXPECT_EQ(bytes[20 + 12], 1);
    EXPECT_EQ(GetLittle32(bytes + 34), 7u); // cursor 1 delta
    EXPECT_EQ(GetLittle32(bytes + 34 + 4), song.OffsetOf(smf::Bytes({0x07, 0xFF, 0x2F, 0x00})) + 1)
        << "cursor 1's event offset: right behind its first delta";
    for (uint32_t i = CursorOffset(2); i < SEQUENCER_STATE_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Scheduler, TitleWinsOverTheFirstTracksNameOnlyWhenPresent) {
    smf::File file;
    file.tracks.push_back(smf::Track().TrackName(0, "track one").End(0));
    const std::string midi = file.Build();

    SongBlockImage titled(midi, std::string("My Title"));
    titled.Reset(0);
    // The title's offset points at its first letter, while a track name's points at the length
    // byte before the text, as the untitled song shows.
    EXPECT_EQ(titled.Cursor(0).NamePtr(), static_cast<uint32_t>(titled.Title() - titled.State()));

    SongBlockImage untitled(midi);
    untitled.Reset(0);
    EXPECT_EQ(untitled.Cursor(0).NamePtr(), untitled.OffsetOf(smf::VariableLength(9) + "track one"));
}

TEST(Scheduler, OnlyTheFirst256TrackChunksPlay) {
    smf::File file;
    // The first 256 tracks end on tick 3, inside the first step. If a later track were counted,
    // the song would still be running after that step.
    for (int i = 0; i < 300; ++i) file.tracks.push_back(smf::Track().End(i < 256 ? 3 : 100000));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    EXPECT_EQ(song.Record().TrackCount(), 256);
    EXPECT_EQ(song.Record().ActiveTracks(), 256);
    EXPECT_EQ(song.Cursor(255).Active(), 1);
    EXPECT_EQ(AdvanceStep(song.State()), 1) << "tracks 257 to 300 would still be waiting";
    EXPECT_EQ(song.Record().ActiveTracks(), 0);
}

TEST(Scheduler, TheEndInsideAStepStopsAtOnceWithoutPayingThePeriod) {
    smf::File file;
    file.tracks.push_back(smf::Track().End(3));
    file.tracks.push_back(smf::Track().End(1));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    EXPECT_EQ(AdvanceStep(song.State()), 1);
    // The track ending on tick 1 does not stop the song; the last one does, on tick 3. Ticks 0 to
    // 3 make four, and the rest of the step is not run.
    EXPECT_EQ(song.Record().Accumulator(), 4 * 500000u) << "ticks 0..3 added, the period not subtracted";
    EXPECT_FALSE(song.Record().Running());
    // A further step on an ended song reports the end again and adds nothing.
    EXPECT_EQ(AdvanceStep(song.State()), 1);
    EXPECT_EQ(song.Record().Accumulator(), 4 * 500000u);
}

TEST(Scheduler, ResetBeyondTheEndLeavesTheSongEnded) {
    smf::File file;
    file.tracks.push_back(smf::Track().End(50));
    SongBlockImage song(file.Build());
    // Tick 50 is reached after about 52 ms, far short of the ten minutes asked for. The reset
    // still returns 0: an ended song is a valid result, not a failure.
    ASSERT_EQ(song.Reset(600000), 0);
    EXPECT_FALSE(song.Record().Running());
    EXPECT_EQ(song.Record().SendMode(), 0);
    EXPECT_EQ(AdvanceStep(song.State()), 1);
}

TEST(Scheduler, FirstEventsAtDeltaZeroRunOnTheFirstTick) {
    smf::File file;
    file.tracks.push_back(smf::Track().Tempo(0, 250000).End(1000));
    file.tracks.push_back(smf::Track().End(1000000));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    EXPECT_EQ(song.Record().Tempo(), 250000u);
    song.Record().SetTempo(500000); // as if a host had changed it: the event must set it again
    // One below the period leaves room for exactly one tick, so the tempo event can only have run
    // on the very first.
    song.Record().SetAccumulator(song.Record().StepPeriod() - 1);
    EXPECT_EQ(TicksOfNextStep(song), 1u);
    EXPECT_EQ(song.Record().Tempo(), 250000u);
}

TEST(Scheduler, StepLengthZeroIsRefused) {
    smf::File file;
    file.tracks.push_back(smf::Track().End(10));
    SongBlockImage song(file.Build());
    EXPECT_EQ(ResetSequencer(song.Image(), 0, 100, song.State(), nullptr, 0, song.Size()), -1);
    // The refused reset leaves the running bit clear, so the next step reports the end at once and
    // plays nothing.
    EXPECT_FALSE(song.Record().Running());
    EXPECT_EQ(AdvanceStep(song.State()), 1);
}

TEST(Scheduler, AHugeTempoSaturatesTheAccumulatorInsteadOfWrapping) {
    SongBlockImage song(TickCounterSong(480, 0xFFFFFF00));
    ASSERT_EQ(song.Reset(0), 0);
    ASSERT_EQ(song.Record().Tempo(), 0xFFFFFF00u);
    // 4799999 + 0xFFFFFF00 would wrap to 4799743, still below 4800000, and the step would go on.
    // Held at UINT32_MAX, the sum ends the step after one tick.
    song.Record().SetAccumulator(4800000 - 1);
    // A wrapped sum would fall below the period and run tick after tick.
    EXPECT_EQ(TicksOfNextStep(song), 1u);
    EXPECT_EQ(song.Record().Accumulator(), UINT32_MAX - 4800000u);
}

} // namespace
