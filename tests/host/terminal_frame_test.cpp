// The live display's frame at any terminal size, and song times as shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/text/clock_text.h"
#include "host/play/terminal_frame.h"

namespace {

// Composes display frames from one fixed set of facts and checks them as plain lines of text, so
// no terminal is needed. The facts from Playing go through ComposeFrame with a width and a height;
// Find then picks a row by its prefix, and Columns measures it by skipping UTF-8 continuation
// bytes, so a two-byte letter counts once. Rows must stay narrower than the terminal, and fewer
// than its height. ClockText is checked separately at its format boundaries.
size_t Columns(const std::string &text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

FrameFacts Playing() {
    FrameFacts facts;
    // The heading comes to 241 columns, so it is cut at width 200 and whole at 400; its accented
    // end shows whether a cut respects multi-byte letters.
    facts.heading = "[1/2] A very long title that goes on " + std::string(200, 'x') + " \xC3\xA9t\xC3\xA9";
    facts.tempo = 96;
    facts.positionMs = 30000;
    facts.lengthMs = 60000;
    facts.hasLyrics = true;
    facts.lyricSoFar = "the beginning of a line " + std::string(150, 'y') + " and its end";
    facts.channels[0] = 127;
    facts.channels[9] = 64;
    facts.overall = {127, 0};
    return facts;
}

// The result points into the given vector, so that vector must outlive it. The prefix "ch 1 "
// needs its trailing space, or it would also match "ch 10".
const std::string *Find(const std::vector<std::string> &lines, const std::string &start) {
    for (const std::string &line : lines) {
        if (line.rfind(start, 0) == 0) return &line;
    }
    return nullptr;
}

TEST(TerminalFrame, FitsAnyWidthAndScalesTheBars) {
    for (const int width : {20, 80, 200}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = ComposeFrame(Playing(), width, 50);
        ASSERT_EQ(lines.size(), 23u); // title, tempo, position, words, 16 channels, left, right, keys
        for (const std::string &line : lines) EXPECT_LT(Columns(line), static_cast<size_t>(width)) << line;
        const std::string *full = Find(lines, "ch 1 ");
        const std::string *half = Find(lines, "ch 10");
        ASSERT_TRUE(full != nullptr && half != nullptr);
        // One column stays free and the label takes 7. At width 80 the bar has 72 cells, and level
        // 64 fills 64 * 72 / 127 = 36 of them, rounded down.
        const size_t bar = static_cast<size_t>(width) - 1 - 7;
        EXPECT_EQ(*full, "ch 1   " + std::string(bar, '#'));
        EXPECT_EQ(std::count(half->begin(), half->end(), '#'), static_cast<long>(64 * bar / 127));
        const std::string *position = Find(lines, "0:30.0 [");
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(Columns(*position), static_cast<size_t>(width) - 1);
        EXPECT_NE(Find(lines, "> "), nullptr);
    }
    for (const std::string &line : ComposeFrame(Playing(), 3, 50)) EXPECT_LT(Columns(line), 3u) << line;
    const std::vector<std::string> wide = ComposeFrame(Playing(), 400, 50);
    EXPECT_EQ(wide[0].substr(wide[0].size() - 5), "\xC3\xA9t\xC3\xA9") << "the whole title fits";
    const std::vector<std::string> narrow = ComposeFrame(Playing(), 40, 50);
    // 39 columns: 19 from the start, the ellipsis, and 19 from the end.
    EXPECT_EQ(narrow[0], "[1/2] A very long t\xE2\x80\xA6" + std::string(15, 'x') + " \xC3\xA9t\xC3\xA9") << "shortened in the middle";
    EXPECT_EQ(*Find(narrow, "> "), "> " + std::string(25, 'y') + " and its end") << "the words just sung stay";
}

TEST(TerminalFrame, AShortTerminalKeepsTheMostNeededRows) {
    struct Case {
        int height;
        std::vector<std::string> starts;
    } cases[] = {
        {4, {"[1/2]", "0:30.0", "q quit"}},
        {5, {"[1/2]", "0:30.0", "> ", "q quit"}},
        {6, {"[1/2]", "tempo 96 bpm", "0:30.0", "> ", "q quit"}},
        {7, {"[1/2]", "tempo 96 bpm", "0:30.0", "> ", "ch 1 ", "q quit"}},    // the loudest channel first
        {8, {"[1/2]", "tempo 96 bpm", "0:30.0", "> ", "ch 1 ", "ch 10", "q quit"}},
        {10, {"[1/2]", "tempo 96 bpm", "0:30.0", "> ", "ch 1 ", "ch 10", "left", "right", "q quit"}},
        {11, {"[1/2]", "tempo 96 bpm", "0:30.0", "> ", "ch 1 ", "ch 2 ", "ch 10", "left", "right", "q quit"}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = ComposeFrame(Playing(), 80, c.height);
        // Stops on a wrong count, since the loop below indexes starts by line. One terminal row is
        // left over: height 4 gives 3 lines.
        ASSERT_EQ(lines.size(), c.starts.size()) << c.height;
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.starts[i], 0), 0u) << c.height << ": " << lines[i];
    }
    FrameFacts paused = Playing();
    paused.paused = true;
    paused.speedPercent = 150;
    paused.lengthMs = 0xFFFFFFFE;
    const std::vector<std::string> lines = ComposeFrame(paused, 80, 50);
    // The tempo still reads 96 at 150% speed; it is not multiplied to 144.
    EXPECT_NE(Find(lines, "tempo 96 bpm   speed 150%   [paused]"), nullptr);
    ASSERT_NE(Find(lines, "0:30.0 ["), nullptr);
    EXPECT_EQ(Find(lines, "0:30.0 [")->substr(Find(lines, "0:30.0 [")->size() - 3), "] ?");
}

TEST(ClockText, MinutesThenHours) {
    EXPECT_EQ(ClockText(0), "0:00.0");
    EXPECT_EQ(ClockText(139300), "2:19.3");
    // Tenths are cut, not rounded, so the last millisecond before the hour does not become
    // 60:00.0.
    EXPECT_EQ(ClockText(3599999), "59:59.9");
    EXPECT_EQ(ClockText(3600000), "1:00:00");
    // 45 h, 30 min and 39.9 s; from one hour up the fraction is dropped.
    EXPECT_EQ(ClockText(163839900), "45:30:39");
}

} // namespace
