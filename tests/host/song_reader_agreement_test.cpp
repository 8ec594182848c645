// The library and the host's look at a file read the same bytes by the same rules: for each
// song, the length the library counts when the last lyric ends it, the programs its chase sends
// and whether it opens at all, against the host's lyric times, programs and faults.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <rered/rered.h>
#include "render/song_text.h"
#include "tests/sequencer/channel_messages.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_midi_out.h"
#include "tests/support/smf_builder.h"

namespace {

constexpr uint8_t lyric = 0x05;

struct Case {
    const char *what;
    smf::Track track;
    bool opens;
    uint32_t lyricMs;          // where the last lyric stands, which is where the song ends
    ChannelPrograms programs;  // each channel's first program
};

ChannelPrograms Programs(std::initializer_list<std::pair<int, int>> set) {
    ChannelPrograms programs;
    programs.fill(-1);
    for (const auto &[channel, program] : set) programs[static_cast<size_t>(channel)] = program;
    return programs;
}

// Each channel's first program as the library's chase to the song's end sends them.
ChannelPrograms ChasedPrograms(const RecordingMidiOut &ports, uint32_t toMs) {
    EXPECT_EQ(SQPLOCATE(toMs, 1, 0), 0);
    ChannelPrograms programs = Programs({});
    for (const ChannelMessage &m : DecodeShortMessages(ports.ShortMessages())) {
        int &program = programs[m.status & 0x0F];
        if ((m.status & 0xF0) == 0xC0 && program < 0) program = m.data1;
    }
    return programs;
}

class SongReaderAgreement : public PlayerTest {};

TEST_F(SongReaderAgreement, LyricTimesProgramsAndRefusalsMatchTheLibrary) {
    const Case cases[] = {
        {"a plain song at 240 bpm", smf::Track().Tempo(0, 250000).Channel(0, 0xC1, {7}).Meta(960, lyric, "la").End(), true,
         500, Programs({{1, 7}})},
        {"a system-common byte (and its data byte) before the lyric",
         smf::Track().Channel(0, 0xC2, {33}).Raw(smf::Bytes({0x00, 0xF1, 0x05})).Channel(0, 0xC3, {44}).Meta(480, lyric, "la").End(),
         true, 500, Programs({{2, 33}, {3, 44}})},
        {"running status carried across a system-common byte",
         smf::Track().NoteOn(0, 4, 60, 100).Raw(smf::Bytes({0x00, 0xF3, 0x01, 0x00, 0x3C, 0x00})).Channel(0, 0xC4, {9})
             .Meta(480, lyric, "la").End(),
         true, 500, Programs({{4, 9}})},
        {"a Set Tempo of 4 data bytes (120 bpm)",
         smf::Track().Meta(0, 0x51, smf::Bytes({0x00, 0x07, 0xA1, 0x20})).Channel(0, 0xC0, {1}).Meta(4800, lyric, "la").End(), true,
         5000, Programs({{0, 1}})},
        {"a data byte with no running status", smf::Track().Raw(smf::Bytes({0x00, 0x3C, 0x40})).Meta(480, lyric, "la").End(), false,
         0, Programs({})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = smf::Song(480, {c.track});
        const SongText host = ReadSongText(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());

        RecordingMidiOut ports{2};
        uint32_t length = 0;
        const int16_t opened = SQPOPEN(WriteFile("song.mid", bytes).c_str(), &length);
        EXPECT_EQ(opened == RERED_OK, c.opens);
        if (!c.opens) {
            EXPECT_FALSE(host.problem.empty()) << "the host finds the fault the library refuses";
            if (opened == RERED_MCI_OPENED) SQPCLOSE();
            continue;
        }
        EXPECT_EQ(length, c.lyricMs);
        std::vector<std::pair<uint64_t, std::string>> words;
        for (const TextEvent &event : host.events) words.emplace_back(event.ms, event.bytes);
        EXPECT_EQ(words, (std::vector<std::pair<uint64_t, std::string>>{{length, "la"}}));
        EXPECT_EQ(ChasedPrograms(ports, length), c.programs);
        EXPECT_EQ(host.programs, c.programs);
        EXPECT_EQ(SQPCLOSE(), RERED_OK);
    }
}

} // namespace
