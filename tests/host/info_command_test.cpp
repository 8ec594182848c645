// rered info, run as a program on built files and on files the library refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"
#include "tests/host/command_run.h"

namespace {

using Outcome = CommandRun;

class InfoCommand : public PlayerTest {
protected:
    // The arguments reach the shell as they stand, so callers quote paths themselves and may even
    // add a second command. The two variables keep the run off real audio devices and point its
    // settings at the scratch directory.
    Outcome Info(const std::string &arguments) {
        return RunCommandLine("RERED_AUDIO_SINK=silent RERED_CONFIG_DIR='" + (Scratch() / "config").string() + "' " +
                              RERED_HOST_PROGRAM + " info " + arguments);
    }
};

// Division 480, two tracks, 1750 ms; the first track is named.
std::string Song() {
    // Times are deltas. The first 960 ticks last 1000 ms at the default 500 ms per quarter note;
    // the tempo then halves that, and the 1440 ticks left until the second track ends at 2400 take
    // 750 ms. The longer track decides the 1750 ms.
    smf::Track first;
    first.TrackName(0, "Lead").NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).Tempo(0, 250000).End(960);
    smf::Track second;
    second.NoteOn(0, 1, 40, 80).NoteOff(2400, 1, 40).End();
    return smf::Song(480, {first, second});
}

} // namespace

TEST_F(InfoCommand, DescribesEachShape) {
    struct Case {
        std::string file;
        std::string shape;
        std::string title;
    };
    // The first song is 9600 ticks at 96 per quarter note, so 100 quarter notes of 500 ms, or
    // 50000 ms. The RMID case wraps a song whose track is named Lead, yet expects Rag: the
    // container's title goes before the track's name.
    const Case cases[] = {
        {smf::Song(96, {smf::Track().End(9600)}, 0), "plain MIDI file", ""},
        {smf::Rmid(Song(), "Rag\x1b[2J"), "RIFF RMID", "Rag?[2J"},
        {smf::Headered(Song()), "MIDI file behind a 128-byte header", "Lead"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        // Every case is written under the same name without an extension, so the shape can only
        // come from the file's contents.
        const Outcome run = Info(ShellWord(WriteFile("song", c.file)));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("shape:     " + c.shape + "\n"), std::string::npos) << run.output;
        // An empty title also marks the one format 0 song. Without a title the whole line must be
        // missing, not printed empty.
        if (c.title.empty()) {
            EXPECT_EQ(run.output.find("title:"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("format:    0\ntracks:    1\ndivision:  96 ticks per quarter note\n"),
                      std::string::npos)
                << run.output;
            EXPECT_NE(run.output.find("length:    50000 ms (0:50.0)\n"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find("title:     " + c.title + "\n"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("format:    1\ntracks:    2\ndivision:  480 ticks per quarter note\n"),
                      std::string::npos)
                << run.output;
            // Tenths are cut, not rounded: 1750 ms shows as 0:01.7.
            EXPECT_NE(run.output.find("length:    1750 ms (0:01.7)\n"), std::string::npos) << run.output;
        }
    }
}

TEST_F(InfoCommand, LongSongsAndUncountableOnes) {
    smf::Track longTrack; // 3725.5 s at 120 bpm and division 1
    longTrack.End(7451);
    // At division 1 each tick is a quarter note, so 7451 ticks last 3725.5 s, which is 1:02:05
    // once the hour form drops the fraction.
    const std::string asCounted = Info(WriteFile("long", smf::Song(1, {longTrack}))).output;
    EXPECT_NE(asCounted.find("length:    3725500 ms (1:02:05)\n"), std::string::npos) << asCounted;
    EXPECT_EQ(asCounted.find("plays:"), std::string::npos) << "it plays for its length";
    // The second track's tempo doubles the quarter note to one second, giving 7451 s or 2:04:11.
    // The length line leaves that change out, so the plays line appears only when the two figures
    // differ.
    const std::string tempoInSecond =
        Info(WriteFile("slow", smf::Song(1, {longTrack, smf::Track().Tempo(0, 1000000).End(0)}))).output;
    EXPECT_NE(tempoInSecond.find("length:    3725500 ms (1:02:05)\n"
                                 "plays:     7451000 ms (2:04:11), every track's tempo changes counted\n"),
              std::string::npos)
        << tempoInSecond;
    // Division 0 gives no ticks per quarter note to divide by, so a message takes the place of a
    // number.
    EXPECT_NE(Info(WriteFile("zero", smf::Song(0, {longTrack}))).output.find("length:    too long to count\n"),
              std::string::npos);
}

TEST_F(InfoCommand, RefusalsSayWhy) {
    const std::string song = Song();
    // The short file loses its last ten bytes, so the second track's declared size runs past the
    // end. The RIFF chunk declares 0x7FFFFFF0 bytes, the 2147483632 in its message, while only the
    // song's own bytes follow.
    struct Case {
        std::string path;
        std::string says;
    } cases[] = {
        {(Scratch() / "absent.mid").string(), "absent.mid: No such file or directory\n"},
        {Scratch().string(), ": is a directory\n"},
        {"/dev/zero", "/dev/zero: is a device, not a regular file\n"},
        {WriteFile("empty.mid", ""), "empty.mid: the file is empty\n"},
        {WriteFile("notes.txt", "just some text, no music"),
         "refused with -2: not a usable MIDI file: no MIDI header ('MThd') where the file's shape puts it\n"},
        {WriteFile("short.mid", song.substr(0, song.size() - 10)), "refused with -2: not a usable MIDI file: track 2 of 2 says it holds"},
        {WriteFile("big.rmi", smf::Riff("RMID", {{"data", song, 0x7FFFFFF0}})),
         "the RIFF 'data' chunk says it holds 2147483632 bytes, but " + std::to_string(song.size()) + " follow\n"},
    };
    for (const Case &c : cases) {
        const Outcome run = Info(ShellWord(c.path));
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

TEST_F(InfoCommand, LyricsWithTheirTimesAndATimecodeDivision) {
    // Deltas add up to ticks 480, 720, 960 and 1200, or 0.5, 0.75, 1.0 and 1.25 s. A backslash
    // opens a paragraph, a slash opens a line, and a syllable with neither joins the line before
    // it, so Hello keeps the time of its first syllable.
    smf::Track words; // 120 bpm, division 480
    words.Meta(0, 0x01, "@TSong")
        .Meta(480, 0x01, "\\Hel")
        .Meta(240, 0x01, "lo")
        .Meta(240, 0x01, "/World")
        .Meta(240, 0x01, "\\Again")
        .End();
    const Outcome run = Info("--lyrics '" + WriteFile("song.kar", smf::Song(480, {words})) + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("title:     Song\n"), std::string::npos) << "the @T line, without its mark\n" << run.output;
    EXPECT_NE(run.output.find("lyrics:\n    0:00.5  Hello\n    0:01.0  World\n\n    0:01.2  Again\n"), std::string::npos)
        << "a paragraph after a blank line\n" << run.output;
    EXPECT_NE(Info("-l '" + WriteFile("plain.mid", Song()) + "'").output.find("lyrics:    none\n"), std::string::npos);

    smf::Track beat;
    beat.NoteOn(0, 0, 60, 100).NoteOff(40, 0, 60).End();
    // In 0xE728 the high byte is -25 as a signed value, meaning 25 frames per second, and the low
    // byte 0x28 is 40 ticks per frame. The timing takes the whole word as an unsigned number,
    // which is 59176.
    const Outcome timecode = Info(ShellWord(WriteFile("smpte.mid", smf::Song(0xE728, {beat}))));
    EXPECT_NE(timecode.output.find("division:  timecode, 25 frames per second, 40 ticks per frame; timed as 59176 ticks per quarter note\n"), std::string::npos)
        << timecode.output;
}

TEST_F(InfoCommand, HelpAndUsage) {
    const Outcome help = Info("--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so nothing may be printed before the
    // usage line.
    EXPECT_EQ(help.output.rfind("Usage: rered info [OPTION]... FILE\n", 0), 0u) << help.output;
    EXPECT_EQ(Info("").status, 2);
    EXPECT_EQ(Info("a.mid b.mid").status, 2);
    // The first command's help is thrown away, so the output and status checked here belong to the
    // second command, the program's general help.
    const Outcome top = Info("--help >/dev/null; " RERED_HOST_PROGRAM " --help");
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.output.find("Usage: rered info [OPTION]... FILE\n"), std::string::npos) << top.output; // every command's help
}

TEST_F(InfoCommand, DescribesTheDemoSong) {
    // The expected values are read from the demo's own header, so the test holds no copy of them.
    // It does need a plain MIDI file whose division counts ticks per quarter note.
    const std::string demo = std::string(RERED_SOURCE_DIR) + "/demo/maple-leaf-rag.mid";
    std::ifstream in(demo, std::ios::binary);
    char header[14] = {};
    ASSERT_TRUE(in.read(header, sizeof header));
    // Header fields are two bytes, high byte first: format at 8, track count at 10, division at
    // 12. Bytes 0x01 0xE0 give 480; without the casts a signed char would turn 0xE0 negative and
    // spoil the result.
    const auto field = [&](int at) { return std::to_string(static_cast<uint8_t>(header[at]) << 8 | static_cast<uint8_t>(header[at + 1])); };
    const Outcome run = Info(ShellWord(demo));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("shape:     plain MIDI file\nformat:    " + field(8) + "\ntracks:    " + field(10) +
                              "\ndivision:  " + field(12) + " ticks per quarter note\nlength:    "),
              std::string::npos)
        << run.output;
}

TEST_F(InfoCommand, ReportsTheOpeningTempoAsTheLibraryDoes) {
    struct Case {
        const char *what;
        std::string file;
        const char *line;
    };
    // Beats per minute are 60000000 divided by the microseconds per quarter note, so 600000 gives
    // 100, and the default 500000 gives 120. Song() changes tempo only at tick 960, so it still
    // opens at 120.
    const Case cases[] = {
        {"opening Set Tempo", smf::Song(480, {smf::Track().Tempo(0, 600000).End(480)}), "tempo:     100 bpm\n"},
        {"no Set Tempo", smf::Song(480, {smf::Track().End(480)}), "tempo:     120 bpm\n"},
        {"a later change is not the opening tempo", Song(), "tempo:     120 bpm\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = Info(ShellWord(WriteFile("song", c.file)));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    }
}
