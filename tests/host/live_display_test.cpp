// rered play's live display on a pseudo-terminal: it fits every size without scrolling, keeps
// the channels that sound and the way to quit, and takes every key of a burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/host/terminal_run.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

size_t Columns(const std::string &text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The rows of the last whole frame, which ends with the key hint.
std::vector<std::string> LastFrame(const std::vector<std::string> &lines) {
    std::vector<std::string> frame;
    std::vector<std::string> last;
    for (const std::string &line : lines) {
        frame.push_back(line);
        if (line.rfind("q quit", 0) == 0) {
            last = frame;
            frame.clear();
        } else if (line.rfind("file:", 0) == 0 || line.rfind("device:", 0) == 0) {
            frame.clear();
        }
    }
    return last;
}

std::set<int> ChannelRows(const std::vector<std::string> &frame) {
    std::set<int> channels;
    for (const std::string &row : frame) {
        if (row.rfind("ch ", 0) == 0) channels.insert(std::stoi(row.substr(3)));
    }
    return channels;
}

class LiveDisplayTest : public PlayerTest {
protected:
    // A minute of organ on channels 7 and 9 and a drum every beat on channel 10; the other
    // channels stay silent. Its file name is longer than any terminal here.
    std::string Song() {
        smf::Track track;
        track.Tempo(0, 500000).Channel(0, 0xC6, {19}).Channel(0, 0xC8, {19}).NoteOn(0, 6, 60, 110).NoteOn(0, 8, 67, 110);
        for (int beat = 0; beat < 120; ++beat) track.NoteOn(beat == 0 ? 0 : 240, 9, 38, 120).NoteOff(240, 9, 38);
        track.NoteOff(0, 6, 60).NoteOff(0, 8, 67).End(0);
        return WriteFile("a_song_with_a_name_much_longer_than_a_narrow_terminal_is_wide_classical_fur-elise.mid",
                         smf::Song(480, {track}));
    }

    TerminalRun Play(const std::string &song, unsigned short columns, unsigned short rows, const std::vector<TypedKeys> &keys) {
        // Keys count from when the display shows how to quit.
        return RunOnTerminal(std::string(RERED_HOST_PROGRAM) + " play --silent '" + song + "'", columns, rows, "q quit", keys);
    }
};

TEST_F(LiveDisplayTest, FitsEachTerminalAndKeepsTheSoundingChannelsAndTheWayToQuit) {
    const std::string song = Song();
    struct Size {
        unsigned short columns, rows;
        size_t channelRows; // in the last frame, of the sounding channels 7, 9 and 10 while there are
    } sizes[] = {{80, 24, 16}, {40, 10, 3}, {24, 7, 2}};
    for (const Size &size : sizes) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        const TerminalRun run = Play(song, size.columns, size.rows, {{1500, "q"}});
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> lines = ShownLines(run.output);
        for (const std::string &line : lines) EXPECT_LT(Columns(line), size.columns) << line;
        const std::vector<std::string> frame = LastFrame(lines);
        ASSERT_FALSE(frame.empty()) << run.output;
        EXPECT_LE(frame.size(), size.rows - 1u);
        const std::set<int> shown = ChannelRows(frame);
        EXPECT_EQ(shown.size(), size.channelRows) << run.output;
        const std::set<int> sounding{7, 9, 10};
        size_t soundingShown = 0;
        for (const int ch : shown) soundingShown += sounding.count(ch);
        EXPECT_EQ(soundingShown, std::min<size_t>(shown.size(), 3)) << run.output;
    }
}

TEST_F(LiveDisplayTest, EveryKeyOfABurstCounts) {
    // Six right arrows at once move 30 s; "  " pauses and plays again; then q quits.
    const std::string right = "\x1B[C";
    const TerminalRun run = Play(Song(), 80, 24, {{300, right + right + right + right + right + right + "  "}, {1500, "q"}});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> frame = LastFrame(ShownLines(run.output));
    ASSERT_GE(frame.size(), 3u) << run.output;
    const std::string &position = frame[2]; // after the title and the tempo
    const int seconds = std::stoi(position.substr(0, position.find(':'))) * 60 + std::stoi(position.substr(position.find(':') + 1));
    EXPECT_GE(seconds, 30) << position; // one arrow alone would be 5 s on
    EXPECT_LE(seconds, 40) << position;
    EXPECT_EQ(frame[1].find("[paused]"), std::string::npos) << frame[1];
}

} // namespace
