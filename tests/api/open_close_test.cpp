// Opening and closing through the exports only: codes, lengthOut, and the song block a host sees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <rered/rered.h>
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {
class OpenClose : public PlayerTest {};

// A single note held for 960 ticks at 480 ticks per quarter, so two quarters long.
std::string Song() {
    smf::Track track;
    track.NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).End();
    return smf::Song(480, {track});
}
} // namespace

TEST_F(OpenClose, OneSongAtATime) {
    EXPECT_EQ(SQPCLOSE(), RERED_NOTHING);
    const std::string song = Song();
    uint32_t length = 0;
    ASSERT_EQ(SQPOPEN(WriteFile("a.mid", song).c_str(), &length), RERED_OK);
    // Without a tempo event a quarter lasts 500 ms, so the 960 ticks make 1000 ms.
    EXPECT_EQ(length, 1000u);
    const auto *block = static_cast<const uint8_t *>(GETSONGWORK());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block + 3604, song.data(), song.size()), 0) << "the image stands behind the 3604-byte record";
    EXPECT_EQ(SQPGETPLAYINGTIME(), 0u);

    uint32_t untouched = 77;
    // On its own this headered file opens with RERED_HEADERED, as shown below. Getting
    // RERED_ALREADY_OPEN here shows that the loaded song is what decides.
    EXPECT_EQ(SQPOPEN(WriteFile("b.mid", smf::Headered(song)).c_str(), &untouched), RERED_ALREADY_OPEN);
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(GETSONGWORK(), block) << "the loaded song stays";

    EXPECT_EQ(SQPCLOSE(), RERED_OK);
    EXPECT_EQ(GETSONGWORK(), nullptr);
    EXPECT_EQ(SQPCLOSE(), RERED_NOTHING);
    // A null length pointer is accepted. RERED_HEADERED still means that a song was loaded, which
    // is why the close after it returns RERED_OK.
    EXPECT_EQ(SQPOPEN(WriteFile("b.mid", smf::Headered(song)).c_str(), nullptr), RERED_HEADERED);
    EXPECT_EQ(SQPCLOSE(), RERED_OK);
}

TEST_F(OpenClose, RefusalsLeaveNoSong) {
    uint32_t length = 5;
    EXPECT_EQ(SQPOPEN((Scratch() / "absent.mid").c_str(), &length), RERED_NOTHING);
    EXPECT_EQ(SQPOPEN(WriteFile("empty.mid", "").c_str(), &length), RERED_NOT_MIDI);
    EXPECT_EQ(SQPOPEN(WriteFile("huge.rmi", smf::Riff("RMID", {{"data", Song(), 0xFFFFFFF0}})).c_str(), &length),
              RERED_NO_MEMORY);
    // None of the three refusals wrote the length: it still holds the 5 it started with.
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(GETSONGWORK(), nullptr);
    EXPECT_EQ(SQPCLOSE(), RERED_NOTHING);
}
