// The playing length against the sequencer that plays the song: the step in which the
// sequencer ends a song holds the length the bytes give.
#include "song/bytes/playing_length.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/channel_senders.h"
#include "tests/sequencer/song_image.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

// The tests call this before they reset the song, so the length comes from the block as it was
// laid out and not from a state left by playing.
uint32_t PlayingLength(SongBlockImage &song, size_t midiSize) {
    return ComputePlayingLength(
        SongImage{song.State(), SEQUENCER_STATE_SIZE, static_cast<uint32_t>(midiSize), song.Size()});
}

// 10 ms steps until the sequencer ends the song, the last one included; nothing is sent.
uint32_t StepsPlayed(SongBlockImage &song) {
    EXPECT_EQ(song.Reset(0), 0);
    // Must follow the reset, which puts the send mode back to 0.
    song.Record().SetSendMode(SEND_SILENT);
    // Starts at 1 because the step that ends the song returns nonzero and is not counted by the
    // loop. A song that does not end would keep this loop running, so callers pass only songs with
    // a finite length.
    uint32_t steps = 1;
    while (AdvanceStep(song.State()) == 0) ++steps;
    return steps;
}

// A song ending in step n must have a length from (n - 1) * 10 to n * 10 ms, both ends included. A
// length of 1000 ms thus allows step 100 or 101.
void ExpectEndsInTheLastStep(SongBlockImage &song, uint32_t length) {
    const uint32_t steps = StepsPlayed(song);
    EXPECT_LE((steps - 1) * 10, length) << "the song ended in step " << steps;
    EXPECT_LE(length, steps * 10) << "the song ended in step " << steps;
}

smf::Track EndingAt(uint32_t tick) { return smf::Track().End(tick); }

struct Case {
    const char *what;
    uint16_t division;
    std::vector<smf::Track> tracks;
    uint32_t ms;
};

std::vector<Case> Cases() {
    // 480 ticks at division 96 are five quarter notes, 2500 ms at the default tempo. If the 257th
    // track's tempo of 100000 counted, the result would be 500.
    std::vector<smf::Track> manyTracks(256, EndingAt(480));
    manyTracks.push_back(smf::Track().Tempo(0, 100000).End(0));
    return {
        {"the tempo set in the second track only", 480, {EndingAt(9600), smf::Track().Tempo(0, 2000000).End(0)}, 40000},
        {"a change in the third track, the second the longest",
         96,
         {EndingAt(960), EndingAt(1920), smf::Track().Tempo(480, 250000).End(0)},
         6253}, // ticks 0..480 cost 500000, the change holds from tick 481
        {"two changes on one tick: the later track's holds",
         96,
         {smf::Track().Tempo(100, 1000000).End(0), smf::Track().Tempo(100, 250000).End(380)},
         1514}, // the first track's would make it 4474
        {"a change inside the first step times the song from its start",
         480,
         {smf::Track().Tempo(9, 1000000).End(471)},
         1000},
        {"a change just past the first step holds from the tick after it",
         480,
         {smf::Track().Tempo(10, 1000000).End(470)},
         989},
        {"a track running out without End of Track ends there", 480, {EndingAt(960), smf::Track().Tempo(0, 250000)}, 500},
        {"a track behind the 256 that play changes nothing", 96, manyTracks, 2500},
        {"a tempo at the accumulator's ceiling: each tick after the first costs what is left below it",
         1,
         {EndingAt(3), smf::Track().Meta(0, 0x51, smf::Bytes({0xFF, 0xFF, 0xFF, 0xFF})).End(0)},
         12884888}, // uncapped 12884902
        {"a tempo within a step of the ceiling: only the ticks starting high in a step are capped",
         32767,
         {EndingAt(4000), smf::Track().Meta(0, 0x51, smf::Bytes({0xEE, 0x1E, 0x5C, 0xFF})).End(0)},
         487501}, // uncapped 487682
    };
}

} // namespace

TEST(PlayingLength, IsWhereTheSequencerEndsTheSong) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.what);
        smf::File file;
        file.division = c.division;
        file.tracks = c.tracks;
        const std::string midi = file.Build();
        SongBlockImage song(midi);
        const uint32_t length = PlayingLength(song, midi.size());
        EXPECT_EQ(length, c.ms);
        ExpectEndsInTheLastStep(song, length);
    }
}

TEST(PlayingLength, IsWhereTheSequencerEndsEveryCorpusSong) {
    if (!CorpusAvailable()) GTEST_SKIP() << "the shared corpus is not beside the project";
    size_t songs = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(CorpusPath(""))) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string midi(std::istreambuf_iterator<char>(in), {});
        if (midi.rfind("MThd", 0) != 0) continue; // the plain files; the shapes around them do not time
        SCOPED_TRACE(entry.path().string());
        SongBlockImage song(midi);
        const SongImage image{song.State(), SEQUENCER_STATE_SIZE, static_cast<uint32_t>(midi.size()), song.Size()};
        if (!CheckMidiStructure(image)) continue;
        const uint32_t length = ComputePlayingLength(image);
        // Must come before the song is played: StepsPlayed has no limit of its own and would not
        // return for a song without an end.
        if (length >= SONG_LENGTH_TOO_LONG) continue;
        ExpectEndsInTheLastStep(song, length);
        ++songs;
    }
    // Guards against a run in which nearly every file was skipped and so nothing was compared.
    EXPECT_GT(songs, 50u);
}

TEST(PlayingLength, CannotCountASongThatNeverEnds) {
    smf::File file;
    file.division = 0; // a step is worth no ticks
    file.tracks = {EndingAt(0)};
    const std::string midi = file.Build();
    SongBlockImage song(midi);
    EXPECT_EQ(PlayingLength(song, midi.size()), SONG_LENGTH_TOO_LONG);
    ASSERT_EQ(song.Reset(0), 0);
    for (int step = 0; step < 1000; ++step) ASSERT_EQ(AdvanceStep(song.State()), 0) << step;
}

// The header announces two tracks and the file holds one. The song is only measured here, not
// played.
TEST(PlayingLength, RefusesAMissingTrackChunk) {
    smf::File file;
    file.tracks = {EndingAt(10)};
    file.trackCount = 2;
    const std::string midi = file.Build();
    SongBlockImage song(midi);
    EXPECT_EQ(PlayingLength(song, midi.size()), SONG_LENGTH_MALFORMED);
}
