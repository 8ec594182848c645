// What a host sees through the exports once a song is opened: the record's bytes behind
// GETSONGWORK, and a playing time that agrees with the length SQPOPEN reported.
#include <gtest/gtest.h>

#include "state/player_state.h"
#include <rered/rered.h>
#include "sequencer/scheduler.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

class SongWorkTest : public PlayerTest {};

// The top byte is widened to unsigned before its shift, because a uint8_t promotes to int and a
// value of 0x80 or more moved up by 24 bits would land in the sign bit.
uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST_F(SongWorkTest, TheRecordBehindGetSongWorkHasItsLayoutByteForByte) {
    smf::File file;
    // The multi-byte values have differing bytes, so a swapped byte order or a field shifted by
    // one byte cannot pass. The file stores the division big-endian, the record little-endian.
    file.division = 0x0123;
    file.tracks.push_back(smf::Track().Tempo(0, 0x0A0B0C).TrackName(0, "Lead").NoteOn(300, 2, 60, 90).End(1));
    file.tracks.push_back(smf::Track().NoteOn(0x4321, 9, 36, 100).End(0));
    file.tracks.push_back(smf::Track().End(2));
    const std::string midi = file.Build();
    ASSERT_EQ(SQPOPEN(WriteFile("layout.mid", smf::Rmid(midi, std::string("Tune"))).c_str(), nullptr), RERED_OK);

    const auto *work = static_cast<const uint8_t *>(GETSONGWORK());
    ASSERT_NE(work, nullptr);
    // 3604 is a 20-byte head plus room for 256 cursors of 14 bytes each.
    const std::string image(reinterpret_cast<const char *>(work) + 3604, midi.size());
    ASSERT_EQ(image, midi) << "the MIDI image follows the 3604-byte record";
    // Offsets count from the start of the block, as the record's own pointers do. find takes the
    // first match, so a pattern must not occur earlier in the image.
    const auto imageOffset = [&](const std::string &bytes) { return static_cast<uint32_t>(3604 + image.find(bytes)); };

    EXPECT_EQ(work[0], 0x01) << "running, SendMode 0";
    EXPECT_EQ(work[1], 0);
    EXPECT_EQ(work[2], 0);
    EXPECT_EQ(work[3], 0);
    // Ten milliseconds in microseconds times the division: 291 * 10,000 = 2,910,000. Each tick
    // adds the tempo to the accumulator, and a full period pays for one step.
    EXPECT_EQ(Le32(work + 4), 0x0123u * 10 * 1000) << "step period, little-endian";
    EXPECT_EQ(Le32(work + 8), 0x0A0B0Cu) << "tempo picked up by the first pass";
    EXPECT_EQ(Le32(work + 12), 0u) << "accumulator";
    EXPECT_EQ(work[16] | work[17] << 8, 3) << "trackCount";
    EXPECT_EQ(work[18] | work[19] << 8, 3) << "activeTracks";

    const uint8_t *c0 = work + 20;
    EXPECT_EQ(Le32(c0 + 0), 0u);
    // The delta is already read into the cursor, so the pointer names the status byte behind it.
    EXPECT_EQ(Le32(c0 + 4), imageOffset(smf::Bytes({0xFF, 0x51, 0x03, 0x0A, 0x0B, 0x0C})));
    EXPECT_EQ(Le32(c0 + 8), static_cast<uint32_t>(3604 + midi.size())) << "cursor 0 names the title";
    EXPECT_EQ(work[Le32(c0 + 8)], 4);
    EXPECT_EQ(c0[12], 1);
    EXPECT_EQ(c0[13], 0) << "no channel status run yet";

    const uint8_t *c1 = work + 20 + 14;
    EXPECT_EQ(Le32(c1 + 0), 0x4321u);
    EXPECT_EQ(Le32(c1 + 4), imageOffset(smf::Bytes({0x99, 36, 100})));
    EXPECT_EQ(Le32(c1 + 8), 0u);
    EXPECT_EQ(c1[12], 1);

    const uint8_t *c2 = work + 20 + 28;
    EXPECT_EQ(Le32(c2 + 0), 2u);
    EXPECT_EQ(c2[12], 1);
    for (uint32_t i = 20 + 3 * 14; i < 3604; ++i) ASSERT_EQ(work[i], 0) << "unused cursor byte " << i;
}

// Steps the open song until it ends; the number of 10 ms steps that took.
uint32_t StepsToTheEnd() {
    // Starts at 1 because the call that reports the end is a step too. The cap keeps a song that
    // never ends from hanging the test.
    uint32_t steps = 1;
    while (AdvanceStep(player.songBlock) == 0 && steps < 100000) ++steps;
    return steps;
}

// A track cut short ends where the length computation says it ends, and so the song plays
// for as long as SQPOPEN reported: the step it ends in covers the reported length.
TEST_F(SongWorkTest, ATrackWithoutEndOfTrackPlaysAsLongAsTheReportedLength) {
    // 0x87 0x68 is a delta of 7 * 128 + 104 = 1000 ticks, and the SysEx behind it claims 32 bytes
    // where one is left.
    const struct {
        const char *what;
        smf::Track track;
    } cases[] = {
        {"well formed", smf::Track().NoteOn(0, 0, 60, 90).NoteOff(1000, 0, 60).End(0)},
        {"no End of Track", smf::Track().NoteOn(0, 0, 60, 90).NoteOff(1000, 0, 60)},
        {"dangling delta", smf::Track().NoteOn(0, 0, 60, 90).NoteOff(1000, 0, 60).Raw(smf::VariableLength(500))},
        {"cut inside an event", smf::Track().NoteOn(0, 0, 60, 90).NoteOff(1000, 0, 60).Raw(smf::Bytes({0x40, 0x90}))},
        {"cut inside a delta", smf::Track().NoteOn(0, 0, 60, 90).NoteOff(1000, 0, 60).Raw(smf::Bytes({0x83}))},
        {"SysEx past the end", smf::Track().NoteOn(0, 0, 60, 90).Raw(smf::Bytes({0x87, 0x68, 0xF0, 0x20, 0x01}))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        smf::File file;
        file.tracks.push_back(smf::Track().Tempo(0, 600000).End(10));
        file.tracks.push_back(c.track);
        uint32_t length = 0;
        ASSERT_EQ(SQPOPEN(WriteFile("cut.mid", file.Build()).c_str(), &length), RERED_OK);
        const uint32_t steps = StepsToTheEnd();
        // Both bounds include equality: at division 480, tick 1000 lies at exactly 1250 ms and
        // runs as the first tick of step 126.
        EXPECT_LE(10 * (steps - 1), length);
        EXPECT_LE(length, 10 * steps);
        ASSERT_EQ(SQPCLOSE(), RERED_OK);
    }
}

} // namespace
