/*
 * Tests the queries on a loaded song: tempo, work block, playing time and name. The first tests
 * call BpmToTempo, TempoToBpm and ReadTrackName on blocks built by hand, where broken values are
 * easy to place. The later ones open real files through SQPOPEN and ask through the public calls,
 * with SQPLOCATE moving the position or resetting the song. A test that opens a second song closes
 * the first before it.
 */
#include "status/song_queries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state/player_state.h"
#include <rered/rered.h>
#include "state/sequencer_state.h"
#include "song/song_loader.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

// A zeroed record with only the tempo filled in, which is all that the two conversions need. The
// tempo is in microseconds per quarter note, stored as 32 bits with the low byte first.
std::vector<uint8_t> StateWithTempo(uint32_t tempo) {
    std::vector<uint8_t> state(SEQUENCER_STATE_SIZE, 0);
    PutLittle32(state.data() + STATE_TEMPO, tempo);
    return state;
}

// Both directions divide 60000000 and drop the fraction. 7767 gives 7724 and comes back as 7767,
// but 7768 gives 7723, which comes back as 7769, so the range ends here.
TEST(TempoConversion, EveryBpmFrom1To7767SurvivesTheRoundTrip) {
    std::vector<uint8_t> state = StateWithTempo(500000);
    for (uint32_t bpm = 1; bpm <= 7767; ++bpm) {
        BpmToTempo(state.data(), static_cast<uint16_t>(bpm));
        ASSERT_EQ(TempoToBpm(state.data()), bpm);
    }
}

TEST(TempoConversion, KnownTemposAndTheirWrapAndZeroes) {
    struct Case {
        uint16_t bpm;
        uint32_t tempo;
    };
    std::vector<uint8_t> state = StateWithTempo(500000);
    // The order matters: 100 comes last and leaves 600000 in the state, the value that bpm 0 must
    // then keep.
    for (const Case c : {Case{7, 8571428}, Case{120, 500000}, Case{65535, 915}, Case{100, 600000}}) {
        BpmToTempo(state.data(), c.bpm);
        EXPECT_EQ(GetLittle32(state.data() + STATE_TEMPO), c.tempo) << c.bpm;
    }
    // bpm 0 leaves the tempo alone: never a division by 0, never a tempo of 0.
    BpmToTempo(state.data(), 0);
    EXPECT_EQ(GetLittle32(state.data() + STATE_TEMPO), 600000u);

    struct Back {
        uint32_t tempo;
        uint16_t bpm;
    };
    // The bpm is cut to 16 bits: tempo 915 gives 65573, which wraps to 65573 - 65536 = 37. Tempo 0
    // gives the same answer as tempo 1 instead of dividing by 0.
    for (const Back b : {Back{500000, 120}, Back{600000, 100}, Back{916, 65502}, Back{915, 37},
                         Back{1, 34560}, Back{0, 34560}}) {
        EXPECT_EQ(TempoToBpm(StateWithTempo(b.tempo).data()), b.bpm) << "tempo " << b.tempo;
    }
}

// A block of a record followed by the given bytes; cursor 0's name at the first of them.
struct Block {
    // The name pointer is an offset from the start of the block, so SEQUENCER_STATE_SIZE means the
    // first byte behind the record and 0 means no name.
    explicit Block(const std::string &behindRecord, uint32_t namePtr = SEQUENCER_STATE_SIZE)
        : bytes(SEQUENCER_STATE_SIZE + behindRecord.size(), 0) {
        for (size_t i = 0; i < behindRecord.size(); ++i) bytes[SEQUENCER_STATE_SIZE + i] = static_cast<uint8_t>(behindRecord[i]);
        PutLittle32(bytes.data() + CursorOffset(0) + CURSOR_NAME_PTR, namePtr);
    }
    std::vector<uint8_t> bytes;
};

TEST(ReadTrackName, ReadsTheLengthQuantityAndCutsTheTextAtTheBlocksEnd) {
    struct Case {
        const char *what;
        std::string behind;
        uint32_t namePtr;
        bool found;
        uint32_t length;
        uint32_t textOffset;
    };
    const uint32_t start = SEQUENCER_STATE_SIZE;
    // The length is a MIDI variable-length quantity: seven bits per byte, with the top bit set
    // while more follow. 0x81 0x00 is 1 * 128 + 0 = 128. A length that is too long is cut to the
    // bytes left in the block, but a quantity that itself runs off the end counts as no name.
    const Case cases[] = {
        {"no name", "\x05Intro", 0, false, 0, 0},
        {"one-byte length", "\x05Intro and more", start, true, 5, start + 1},
        {"two-byte length", std::string("\x81\x00", 2) + std::string(128, 'n'), start, true, 128, start + 2},
        {"length past the block's end", "\x7FIntro", start, true, 5, start + 1},
        {"long length quantity past the end", "\xFF\xFF\xFF\x7Fxy", start, true, 2, start + 4},
        {"empty text at the very end", std::string("\x00", 1), start, true, 0, start + 1},
        {"length quantity cut by the end", "\x81", start, false, 0, 0},
        {"name pointer at the block's end", "ab", start + 2, false, 0, 0},
        {"name pointer beyond the block", "ab", 0xFFFFFFF0u, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Block block(c.behind, c.namePtr);
        // A marker that shows whether length was written; without a name it must stay as it was.
        uint32_t length = 0xDEADBEEF;
        const uint8_t *text = ReadTrackName(block.bytes.data(), static_cast<uint32_t>(block.bytes.size()), 0, length);
        if (!c.found) {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(length, 0xDEADBEEF) << "length written without a name";
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text - block.bytes.data(), static_cast<std::ptrdiff_t>(c.textOffset));
        EXPECT_EQ(length, c.length);
    }
}

class SongQueriesTest : public PlayerTest {};

TEST_F(SongQueriesTest, WithoutASongTheQueriesAnswerEmpty) {
    EXPECT_EQ(SQPGETTEMPO(), -1);
    SQPSETTEMPO(100); // nothing to change, nothing to crash on
    EXPECT_EQ(GETSONGWORK(), nullptr);
    EXPECT_EQ(SQPGETPLAYINGTIME(), 0u);
    player.songPosition = 30000; // the position a closed song left behind
    EXPECT_EQ(SQPGETPLAYINGTIME(), 30000u);

    char name[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(SQPGETSEQNAME(name, 0), 0);
    EXPECT_EQ(name[0], 'x') << "size 0 writes nothing";
    // An empty name still writes its terminator, and only that: the second byte keeps its 'x'.
    EXPECT_EQ(SQPGETSEQNAME(name, 4), 0);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'x');
    EXPECT_EQ(SQPGETSEQNAME(nullptr, 4), 0);
}

// Opens a song made of the given file bytes; the test fails when it does not load natively.
class OpenSongTest : public PlayerTest {
protected:
    void Open(const std::string &bytes) { ASSERT_EQ(SQPOPEN(WriteFile("song.mid", bytes).c_str(), nullptr), RERED_OK); }
    // Checks on each call that the count returned leaves room for the terminator and that the
    // terminator is there. The size must be at least 1, so size 0 is tested with a direct call
    // instead.
    std::string Name(uint16_t size = 64) {
        std::string buffer(size, 'x');
        const uint16_t n = SQPGETSEQNAME(buffer.data(), size);
        EXPECT_LT(n, size);
        EXPECT_EQ(buffer[n], '\0');
        return buffer.substr(0, n);
    }
};

TEST_F(OpenSongTest, TempoComesFromTheFileAndTheHostsChangeLastsUntilTheNextReset) {
    Open(smf::Song(480, {smf::Track().Tempo(0, 600000).NoteOn(0, 0, 60, 100).NoteOff(4800, 0, 60).End()}));
    EXPECT_EQ(SQPGETTEMPO(), 100);
    SQPSETTEMPO(90);
    EXPECT_EQ(SQPGETTEMPO(), 90);
    // 60000000 / 90 = 666666.67, stored without its fraction and visible to the host in the song's
    // work block.
    EXPECT_EQ(GetLittle32(static_cast<const uint8_t *>(GETSONGWORK()) + STATE_TEMPO), 666666u);
    SQPSETTEMPO(0);
    EXPECT_EQ(SQPGETTEMPO(), 90) << "bpm 0 changes nothing";
    ASSERT_EQ(SQPLOCATE(0, 0, 0), 0);
    EXPECT_EQ(SQPGETTEMPO(), 100) << "a reset takes the tempo from the file again";
    ASSERT_EQ(SQPCLOSE(), 0);

    Open(smf::Song(480, {smf::Track().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End()}));
    EXPECT_EQ(SQPGETTEMPO(), 120) << "the default tempo";
}

// A host may keep the pointer from GETSONGWORK across a locate, but not past SQPCLOSE, after which
// the query returns null.
TEST_F(OpenSongTest, SongWorkIsTheBlockOfTheLoadedSongAndStaysPut) {
    Open(smf::Song(480, {smf::Track().End(10)}));
    void *block = GETSONGWORK();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, player.songBlock);
    ASSERT_EQ(SQPLOCATE(0, 0, 0), 0);
    EXPECT_EQ(GETSONGWORK(), block);
    ASSERT_EQ(SQPCLOSE(), 0);
    EXPECT_EQ(GETSONGWORK(), nullptr);
}

TEST_F(OpenSongTest, TheTitleWinsAndIsCopiedWithinTheBuffersSize) {
    const std::string midi = smf::Song(480, {smf::Track().TrackName(0, "Intro").End(10)});
    Open(smf::Rmid(midi, std::string("abc")));
    struct Case {
        uint16_t size;
        const char *text;
    };
    // The size includes the terminator: 4 just holds "abc", 3 cuts it to "ab" and 1 leaves room
    // for the terminator alone.
    for (const Case c : {Case{10, "abc"}, Case{4, "abc"}, Case{3, "ab"}, Case{2, "a"}, Case{1, ""}}) {
        EXPECT_EQ(Name(c.size), c.text) << "size " << c.size;
    }
    char untouched = 'x';
    EXPECT_EQ(SQPGETSEQNAME(&untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(OpenSongTest, TheFirstTracksFirstNameCountsAndOnlyThere) {
    Open(smf::Song(480, {smf::Track().TrackName(0, "Intro").TrackName(0, "Second").End(10)}));
    EXPECT_EQ(Name(), "Intro");
    ASSERT_EQ(SQPCLOSE(), 0);

    // The name sits on the second track here, and the query does not fall back to it when the
    // first track has none.
    Open(smf::Song(480, {smf::Track().End(10), smf::Track().TrackName(0, "Other track").End(10)}));
    EXPECT_EQ(Name(), "");
}

TEST_F(OpenSongTest, ALateNameAppearsOnlyOnceALocatePassesIt) {
    // Division 480 at 120 bpm: the name sits at 5 s.
    Open(smf::Song(480, {smf::Track().NoteOn(0, 0, 60, 90).TrackName(4800, "Late").NoteOff(480, 0, 60).End()}));
    EXPECT_EQ(Name(), "");
    // Locate positions are in milliseconds: 4000 stops short of the name at 5 s and 5010 lies just
    // past it.
    ASSERT_EQ(SQPLOCATE(4000, 0, 0), 0);
    EXPECT_EQ(Name(), "");
    ASSERT_EQ(SQPLOCATE(5010, 0, 0), 0);
    EXPECT_EQ(Name(), "Late");
    ASSERT_EQ(SQPLOCATE(1000, 0, 0), 0);
    EXPECT_EQ(Name(), "") << "the locate back resets the name";
}

TEST_F(OpenSongTest, ANameLengthRunningPastTheSongBlockIsCutAtItsEnd) {
    // The record is the host's to write through GETSONGWORK: point the name at the title's text,
    // whose first byte 0x7F reads as a length of 127 with two bytes left in the block.
    Open(smf::Rmid(smf::Song(480, {smf::Track().End(10)}), std::string("\x7Fxy")));
    auto *block = static_cast<uint8_t *>(GETSONGWORK());
    const uint32_t blockSize = SongBlockSize();
    // Makes sure that the title's three bytes end the block, since the offset written next and the
    // cut at two characters both depend on it.
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(block) + blockSize - 3, 3), "\x7Fxy");
    PutLittle32(block + CursorOffset(0) + CURSOR_NAME_PTR, blockSize - 3);
    EXPECT_EQ(Name(200), "xy");
    // The buffer's size cuts again after the block's end has: two bytes hold one character and the
    // terminator.
    EXPECT_EQ(Name(2), "x");
}

} // namespace
