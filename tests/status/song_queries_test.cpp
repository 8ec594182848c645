#include "status/song_queries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/player_state.h"
#include "api/rered.h"
#include "sequencer/sequencer_state.h"
#include "tests/support/player_fixture.h"

namespace {

std::vector<uint8_t> StateWithTempo(uint32_t tempo) {
    std::vector<uint8_t> state(SEQUENCER_STATE_SIZE, 0);
    PutLittle32(state.data() + STATE_TEMPO, tempo);
    return state;
}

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
    for (const Back b : {Back{500000, 120}, Back{600000, 100}, Back{916, 65502}, Back{915, 37},
                         Back{1, 34560}, Back{0, 34560}}) {
        EXPECT_EQ(TempoToBpm(StateWithTempo(b.tempo).data()), b.bpm) << "tempo " << b.tempo;
    }
}

// A block of a record followed by the given bytes; cursor 0's name at the first of them.
struct Block {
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
    EXPECT_EQ(SQPGETSEQNAME(name, 4), 0);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], 'x');
    EXPECT_EQ(SQPGETSEQNAME(nullptr, 4), 0);
}

} // namespace
