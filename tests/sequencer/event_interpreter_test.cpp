/*
 * Checks how track bytes are turned into events, by looking at the sequencer's record rather than
 * at anything sent. Each test builds a small MIDI file, lays it out in a SongBlockImage and calls
 * Reset(0), which runs the first step once to pick up tempo and names and then puts the tracks
 * back at their start. Tempo and name pointers can therefore be read straight after the reset.
 * Tests that need the events themselves go on with RunTrackEvents for one track or AdvanceStep for
 * the whole song.
 */
#include <gtest/gtest.h>

#include "sequencer/event_interpreter.h"
#include "sequencer/scheduler.h"
#include "tests/sequencer/song_image.h"
#include "tests/support/smf_builder.h"

namespace {

// Runs the song until the running bit clears or `steps` steps passed.
void RunSteps(SongBlockImage &song, int steps) {
    for (int i = 0; i < steps && AdvanceStep(song.State()) == 0; ++i) {
    }
}

// The value is read big-endian at whatever length the event gives: 07 A1 20 is 0x07A120 = 500000,
// a lone 10 is 16, and four bytes all count. An empty or all-zero value comes out as 1.
TEST(EventInterpreter, SetTempoTakesAllItsBytesAndNeverZero) {
    const struct {
        std::string data;
        uint32_t tempo;
    } cases[] = {
        {smf::Bytes({0x07, 0xA1, 0x20}), 500000},
        {smf::Bytes({0x10}), 16},
        {"", 1},
        {smf::Bytes({0, 0, 0}), 1},
        {smf::Bytes({0x01, 0x02, 0x03, 0x04}), 0x01020304},
    };
    for (const auto &c : cases) {
        smf::File file;
        file.tracks.push_back(smf::Track().Meta(0, 0x51, c.data).End(100));
        SongBlockImage song(file.Build());
        ASSERT_EQ(song.Reset(0), 0);
        EXPECT_EQ(song.Record().Tempo(), c.tempo);
    }
}

TEST(EventInterpreter, SystemEventsConsumeTheirBytesAndMetaFEIsMeta) {
    smf::File file;
    // F2 takes two bytes, F6 one; the tempo behind them is read only if both were consumed right.
    file.tracks.push_back(smf::Track()
                              .Raw(smf::Bytes({0x00, 0xF2, 0x01, 0x02}))
                              .Raw(smf::Bytes({0x00, 0xF6, 0x05}))
                              .Raw(smf::Bytes({0x00, 0xFE, 0x03, 0x02, 'a', 'b'}))
                              .Raw(smf::Bytes({0x00, 0xFE, 0x51, 0x03, 0x03, 0x0D, 0x40}))
                              .End(100));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    // 03 0D 40 is 200000. Had F2 or F6 taken one byte more or fewer, the bytes behind them would
    // be read out of step and this tempo would be missed.
    EXPECT_EQ(song.Record().Tempo(), 200000u);
    // The name pointer addresses the length byte in front of the text, hence the 02 in the pattern
    // searched for.
    EXPECT_EQ(song.Cursor(0).NamePtr(), song.OffsetOf(smf::Bytes({0x02, 'a', 'b'})));
    EXPECT_EQ(RunTrackEvents(song.State(), 0, 3), 100u) << "End of Track is the next event";
}

// The tempo stands behind the bytes that rely on the running status. If SysEx or the name cleared
// it, data byte 62 would end the track and 300000 would never be set.
TEST(EventInterpreter, RunningStatusSurvivesMetaAndSysEx) {
    smf::File file;
    // 0x93 note, then SysEx and a meta event, then data bytes under the running status 0x93.
    file.tracks.push_back(smf::Track()
                              .Raw(smf::Bytes({0x00, 0x93, 60, 0}))
                              .SysEx(0, smf::Bytes({0x7E, 0x7F, 0x09, 0x01, 0xF7}))
                              .TrackName(0, "n")
                              .Raw(smf::Bytes({0x00, 62, 0}))
                              .Tempo(0, 300000)
                              .End(5));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    EXPECT_EQ(song.Record().Tempo(), 300000u) << "the data byte after the meta event was read as 0x93 62 0";
    EXPECT_EQ(song.Cursor(0).RunningStatus(), 0x93);
}

TEST(EventInterpreter, SecondNameLeavesTheFirstInPlace) {
    smf::File file;
    file.tracks.push_back(smf::Track().TrackName(0, "first").TrackName(0, "second").End(0));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    EXPECT_EQ(song.Cursor(0).NamePtr(), song.OffsetOf(smf::VariableLength(5) + "first"));
}

TEST(EventInterpreter, ADataByteWithoutRunningStatusEndsTheTrackWhenDue) {
    smf::File file;
    file.tracks.push_back(smf::Track().Raw(smf::Bytes({0x04, 60, 100})).End(0));
    // The second track keeps the song running, so the first one's end can be seen on its own.
    file.tracks.push_back(smf::Track().End(1000));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    const uint32_t eventPtr = song.Cursor(0).EventPtr();
    // One step at the default tempo runs ticks 0 to 9, which covers the stray byte due on tick 4.
    RunSteps(song, 1);
    EXPECT_EQ(song.Cursor(0).Active(), 0);
    EXPECT_EQ(song.Cursor(0).EventPtr(), eventPtr) << "the position is not moved by the end";
    EXPECT_EQ(song.Record().ActiveTracks(), 1);
}

TEST(EventInterpreter, EventsAtOneTickRunInOneCallAndReturnTheNextDelta) {
    smf::File file;
    file.tracks.push_back(smf::Track().Tempo(0, 100).TrackName(0, "x").Tempo(0, 200).Tempo(37, 300).End(0));
    SongBlockImage song(file.Build());
    ASSERT_EQ(song.Reset(0), 0);
    // A value that no event in the track sets, so the 200 below can only come from this call and
    // not from the reset.
    song.Record().SetTempo(1);
    EXPECT_EQ(RunTrackEvents(song.State(), 0, 3), 37u);
    EXPECT_EQ(song.Record().Tempo(), 200u);
    // The pointer is already past the delta of 37 and stands on the status byte of the next event;
    // 00 01 2C is its tempo of 300.
    EXPECT_EQ(song.Cursor(0).EventPtr(), song.OffsetOf(smf::Bytes({0xFF, 0x51, 0x03, 0x00, 0x01, 0x2C})));
}

// A track that runs out without End of Track, or whose event runs past its chunk, ends at the
// chunk's end; the bytes behind the chunk (here the next track) are never read as its events.
TEST(EventInterpreter, ATrackEndsAtItsChunksEnd) {
    const struct {
        const char *what;
        std::string data;
        // The tick on which the cut track must end. It equals the number of steps that returned 0,
        // because each step below runs one tick and the first runs tick 0.
        uint32_t endTick;
    } cases[] = {
        {"events run out", smf::Track().Raw(smf::Bytes({0x20, 0xF6, 0x00})).Data(), 32},
        {"a dangling delta is waited out", smf::Track().Raw(smf::Bytes({0x20})).Data(), 32},
        {"meta length past the end", smf::Track().Raw(smf::Bytes({0x10, 0xFF, 0x01, 0x40, 'a'})).Data(), 16},
        {"SysEx length past the end", smf::Track().Raw(smf::Bytes({0x08, 0xF0, 0x7F, 0x01})).Data(), 8},
        {"an empty chunk", "", 0},
        {"a delta cut short", smf::Bytes({0x81}), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        smf::Track cut;
        cut.Raw(c.data);
        smf::Track follower;
        follower.Tempo(0, 1).End(1000000); // read as the cut track's events, it would set tempo 1
        const std::string midi = smf::MidiChunk("MThd", smf::BigEndian16(1) + smf::BigEndian16(2) +
                                                            smf::BigEndian16(480)) +
                                 smf::TrackChunk(cut) + smf::TrackChunk(follower);
        SongBlockImage song(midi);
        ASSERT_EQ(song.Reset(0), 0);
        // Both changes are needed: the song ends when the active count reaches 0, so with the
        // follower still counted it would run on past the cut track's end.
        song.Cursor(1).SetActive(0); // only the cut track plays
        song.Record().SetActiveTracks(1);
        // Written after the reset, which sets up the period and whose first pass may have taken
        // the follower's tempo of 1. From here on a tempo of 1 could only come from the cut track
        // reading too far.
        song.Record().SetTempo(480000); // one tick a step
        song.Record().SetStepPeriod(480000);
        uint32_t steps = 0;
        while (AdvanceStep(song.State()) == 0 && steps < 100) ++steps;
        EXPECT_EQ(steps, c.endTick) << "the track ended on tick " << steps;
        EXPECT_NE(song.Record().Tempo(), 1u);
    }
}

} // namespace
