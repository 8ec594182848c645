// The host's own walk of a song file: words with their times, and what is wrong with a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text/lyrics.h"
#include "render/song_text.h"
#include "tests/support/smf_builder.h"

namespace {

SongText Read(const std::string &bytes) {
    return ReadSongText(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::vector<std::pair<uint64_t, std::string>> Lines(const std::string &bytes) {
    std::vector<std::pair<uint64_t, std::string>> lines;
    for (const LyricLine &line : LyricLines(Read(bytes).events)) lines.emplace_back(line.Starts(), line.Text());
    return lines;
}

// A small .kar: the words as text events on a track of their own, with '@' headers and '\' '/'
// marks; the tempo doubles after the first bar (division 480, 120 then 240 bpm).
std::string Karaoke() {
    smf::Track music;
    music.Tempo(0, 500000).NoteOn(0, 0, 60, 100).Tempo(1920, 250000).NoteOff(1920, 0, 60).End();
    smf::Track words;
    words.TrackName(0, "Words")
        .Meta(0, 0x01, "@KMIDI KARAOKE FILE")
        .Meta(0, 0x01, "@TTwinkle")
        .Meta(480, 0x01, "\\Twin")     // 500 ms
        .Meta(480, 0x01, "kle ")       // 1000 ms
        .Meta(960, 0x01, "star")       // 2000 ms
        .Meta(960, 0x01, "/How I ")    // 2000 + 480 ticks at 240 bpm = 2500 ms
        .Meta(480, 0x01, "won\x1b[2Jder") // 2750 ms, with a terminal control in it
        .End();
    return smf::Song(480, {music, words});
}

TEST(SongWords, KaraokeTextEventsBecomeLinesAtTheTimesTheyPlay) {
    const std::vector<std::pair<uint64_t, std::string>> expected = {{500, "Twinkle star"}, {2500, "How I won?[2Jder"}};
    EXPECT_EQ(Lines(Karaoke()), expected);
    EXPECT_EQ(Lines(smf::Rmid(Karaoke(), "Twinkle")), expected);
    EXPECT_EQ(Lines(smf::Headered(Karaoke())), expected);

    const std::vector<LyricLine> lines = LyricLines(Read(Karaoke()).events);
    struct Case {
        uint64_t ms;
        const char *sung;
    } cases[] = {{0, ""}, {499, ""}, {500, "Twin"}, {1999, "Twinkle "}, {2000, "Twinkle star"},
                 {2499, "Twinkle star"}, {2500, "How I "}, {60000, "How I won?[2Jder"}};
    for (const Case &c : cases) EXPECT_EQ(LineSoFar(lines, c.ms), c.sung) << c.ms;
}

TEST(SongWords, LyricsStandWhereTheSequencerPlaysThemWithTheTempoInAnotherTrack) {
    smf::Track words;
    words.Meta(480, 0x05, "one ").Meta(960, 0x05, "two").End(0);
    smf::Track tempo; // 60 bpm from the start, 240 bpm after tick 960
    tempo.Tempo(0, 1000000).Tempo(960, 250000).End(0);
    const std::string song = smf::Song(480, {words, tempo});
    std::vector<std::pair<uint64_t, std::string>> timed;
    for (const TextEvent &event : Read(song).events) timed.emplace_back(event.ms, event.bytes);
    // The first track's tempo map alone would put them at 500 and 1500 ms.
    const std::vector<std::pair<uint64_t, std::string>> expected = {{1000, "one "}, {2251, "two"}}; // 961 ticks at 60 bpm, 479 at 240
    EXPECT_EQ(timed, expected);
    // The last word ends the song, which the sequencer ends at its playing length.
    EXPECT_EQ(SongPlayingLength(reinterpret_cast<const uint8_t *>(song.data()), song.size()), 2252u);
}

TEST(SongWords, KaraokeTitleLinesAndMarksInsidePieces) {
    smf::Track words;
    words.Meta(0, 0x01, "@KMIDI KARAOKE FILE")
        .Meta(0, 0x01, "@TTwinkle")
        .Meta(0, 0x01, "@TTraditional")
        .Meta(0, 0x01, "@T")            // an empty one adds nothing
        .Meta(0, 0x01, "\\Twinkle star/How I")
        .Meta(480, 0x01, " wonder\\Up")
        .Meta(480, 0x01, "/So high")
        .End();
    const std::vector<TextEvent> events = Read(smf::Song(480, {words})).events;
    EXPECT_EQ(KaraokeTitle(events), "Twinkle - Traditional");
    const std::vector<LyricLine> lines = LyricLines(events);
    std::vector<std::pair<std::string, bool>> shown;
    for (const LyricLine &line : lines) shown.emplace_back(line.Text(), line.paragraph);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Twinkle star", false}, {"How I wonder", false}, {"Up", true}, {"So high", false}};
    EXPECT_EQ(shown, expected);

    smf::Track lyric; // outside karaoke files a '/' is a word's, and '@T' is no title
    lyric.Meta(0, 0x05, "and/or").Meta(0, 0x03, "@TName").End();
    EXPECT_EQ(Lines(smf::Song(480, {lyric})), (std::vector<std::pair<uint64_t, std::string>>{{0, "and/or"}}));
    EXPECT_EQ(KaraokeTitle(Read(smf::Song(480, {lyric})).events), "");
}

TEST(SongWords, LyricEventsWinAndTheirLineBreaksCount) {
    smf::Track track;
    track.Meta(0, 0x01, "made with some editor")
        .Meta(0, 0x05, "Hel")
        .Meta(480, 0x05, "lo\r")
        .Meta(480, 0x05, "world\nagain")
        .Meta(0, 0x05, "\xE9t\xE9") // Windows-1252: shown as UTF-8
        .End();
    const std::vector<std::pair<uint64_t, std::string>> expected = {{0, "Hello"}, {1000, "world"}, {1000, "again\xC3\xA9t\xC3\xA9"}};
    EXPECT_EQ(Lines(smf::Song(480, {track})), expected);

    smf::Track notes; // text events that are not karaoke are no words
    notes.Meta(0, 0x01, "creator: some program").Meta(0, 0x01, "arranged 1999").End();
    EXPECT_TRUE(Lines(smf::Song(480, {notes})).empty());
}

TEST(SongWords, SaysWhatIsWrongWithAFile) {
    smf::Track good;
    good.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End();
    const std::string song = smf::Song(96, {good});
    smf::File noTracks{1, 96, {good}, 0, 6, ""};
    smf::File twoClaimed{1, 96, {good}, 2, 6, ""};
    smf::Track dataFirst;
    dataFirst.Raw(smf::Bytes({0x00, 0x3C, 0x40}));
    smf::Track systemMessage;
    systemMessage.Raw(smf::Bytes({0x00, 0xF2, 0x00, 0x00}));
    struct Case {
        const char *what;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"well formed", song, ""},
        {"text", "just some text", "no MIDI header ('MThd')"},
        {"no tracks", noTracks.Build(), "the MIDI header counts no tracks"},
        {"a track missing", twoClaimed.Build(), "track 2 of 2 is missing"},
        {"a track too long", song.substr(0, song.size() - 2), "track 1 of 1 says it holds"},
        {"running status with no status", smf::Song(96, {dataFirst}), "track 1 has a data byte where an event must start"},
        {"system message", smf::Song(96, {systemMessage}), "track 1 has a system message (0xF2)"},
        {"RIFF data chunk too long", smf::Riff("RMID", {{"data", song, 4000000}}), "the RIFF 'data' chunk says it holds 4000000 bytes"},
        {"RIFF without data", smf::Riff("RMID", {{"DISP", smf::DispData("x"), std::nullopt}}), "holds no 'data' chunk"},
        {"division 0", smf::Song(0, {good}), "the division is 0"},
    };
    for (const Case &c : cases) {
        const SongText text = Read(c.bytes);
        if (c.problem.empty()) {
            EXPECT_EQ(text.problem, "") << c.what;
        } else {
            EXPECT_NE(text.problem.find(c.problem), std::string::npos) << c.what << ": " << text.problem;
        }
    }
    EXPECT_EQ(ReadSongText(nullptr, 0).problem, "the file is empty");
}

TEST(SongWords, DivisionInWords) {
    EXPECT_EQ(DivisionText(480), "480 ticks per quarter note");
    EXPECT_EQ(DivisionText(0xE728), "timecode, 25 frames per second, 40 ticks per frame");
    EXPECT_EQ(DivisionText(0xE250), "timecode, 30 frames per second, 80 ticks per frame");
}

} // namespace

TEST(SongWalk, EachChannelStartsWithItsEarliestProgramAcrossTracksInEveryFileShape) {
    const auto program = [](uint8_t channel) { return static_cast<uint8_t>(0xC0 | channel); };
    smf::Track late;
    late.Channel(100, program(0), {40}).End(0);
    smf::Track early;
    early.UseRunningStatus().Channel(50, program(0), {20}).Channel(0, program(9), {25}).Channel(10, program(9), {26}).End(0);
    smf::Track sameTick;
    sameTick.Channel(50, program(0), {30}).Channel(0, program(5), {10}).End(0);
    const std::string song = smf::Song(96, {late, early, sameTick});

    ChannelPrograms expected;
    expected.fill(-1);
    expected[0] = 20; // tick 50 in the second track, before tick 100 and the third track's tick 50
    expected[9] = 25; // by running status, then a later change
    expected[5] = 10;
    for (const std::string &bytes : {song, smf::Rmid(song, "title"), smf::Headered(song)}) {
        EXPECT_EQ(Read(bytes).programs, expected) << bytes.substr(0, 4);
    }
    // A track that breaks off (a system message no file may hold) keeps what came before.
    const std::string broken = smf::MidiChunk("MThd", smf::Bytes({0, 1, 0, 1, 0, 96})) +
                               smf::MidiChunk("MTrk", smf::Bytes({0, 0xC3, 7, 0, 0xF1, 0, 0xC4, 9}));
    const SongText walked = Read(broken);
    EXPECT_EQ(walked.programs[3], 7);
    EXPECT_EQ(walked.programs[4], -1);
    EXPECT_FALSE(walked.problem.empty());
}
