/*
 * Lays out a player screen as lines of text that fit a terminal of the given size. ComposeFrame
 * collects ranked rows, drops the least important until the height fits, then cuts the rest to the
 * width. Text is cut by UTF-8 characters, not bytes, so a multi-byte character is not split.
 */
#include "host/terminal_frame.h"

#include <algorithm>

#include "api/rered.h"
#include "host/clock_text.h"

namespace {

// Continuation bytes look like 10xxxxxx, so counting the others counts characters: the bytes C3 A9
// count once.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

size_t Columns(const std::string &text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), StartsCharacter));
}

std::string Bar(uint64_t value, uint64_t full, size_t width) {
    // Clamping value to full keeps width - filled from wrapping below zero; a zero full gives an
    // empty bar. Value 64 of 127 over 72 columns fills 36.
    const size_t filled = full == 0 ? 0 : static_cast<size_t>(std::min(value, full) * width / full);
    return std::string(filled, '#') + std::string(width - filled, '.');
}

struct Row {
    int rank; // rows of the highest rank are left out first
    std::string text;
};

} // namespace

std::string FirstColumns(const std::string &text, size_t columns) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (StartsCharacter(text[i]) && seen++ == columns) return text.substr(0, i);
    }
    return text;
}

std::string LastColumns(const std::string &text, size_t columns) {
    const size_t total = Columns(text);
    if (total <= columns) return text;
    // Five characters cut to three give skip 2: two starts are passed over and the third returns
    // the tail.
    size_t skip = total - columns;
    for (size_t i = 0; i < text.size(); ++i) {
        if (StartsCharacter(text[i]) && skip-- == 0) return text.substr(i);
    }
    return {};
}

std::vector<std::string> ComposeFrame(const FrameFacts &facts, int width, int height) {
    // The last column stays free so no terminal wraps a full line.
    const size_t usable = static_cast<size_t>(std::max(width - 1, 10));
    constexpr size_t label = 7; // "ch 16  "
    const size_t meterWidth = usable > label ? usable - label : 1;
    std::vector<Row> rows;
    rows.push_back({0, facts.heading.empty() ? "(no title)" : facts.heading});
    std::string tempo = facts.tempo > 0 ? "tempo " + std::to_string(facts.tempo) + " bpm" : "";
    if (facts.paused) tempo += tempo.empty() ? "[paused]" : "   [paused]";
    if (!tempo.empty()) rows.push_back({2, tempo});

    const bool known = facts.lengthMs < RERED_LENGTH_UNKNOWN;
    const std::string from = ClockText(facts.positionMs) + " [";
    const std::string to = std::string("] ") + (known ? ClockText(facts.lengthMs) : "?");
    // The test guards the unsigned subtraction; without room for a bar, the position stands alone.
    const size_t progressWidth = usable > from.size() + to.size() ? usable - from.size() - to.size() : 0;
    rows.push_back({0, progressWidth > 0 ? from + Bar(facts.positionMs, known ? facts.lengthMs : 0, progressWidth) + to
                                         : ClockText(facts.positionMs)});
    if (facts.hasLyrics) rows.push_back({1, "> " + LastColumns(facts.lyricSoFar, usable - 2)});
    for (int ch = 0; ch < 16; ++ch) {
        std::string name = "ch " + std::to_string(ch + 1);
        name.resize(label, ' ');
        rows.push_back({5, name + Bar(facts.channels[static_cast<size_t>(ch)], 127, meterWidth)});
    }
    rows.push_back({4, "left   " + Bar(facts.overall[0], 127, meterWidth)});
    rows.push_back({4, "right  " + Bar(facts.overall[1], 127, meterWidth)});
    rows.push_back({3, "space pause  <- -> 5 s  n/p next/previous  q quit"});

    // One line stays below the frame for the cursor.
    const size_t room = static_cast<size_t>(std::max(height - 1, 1));
    while (rows.size() > room) {
        // Searching backwards finds the last row of the highest rank, so channel 16 goes before
        // channel 15. At height 20, a full frame of 23 rows loses channels 16 to 13.
        const auto drop = std::max_element(rows.rbegin(), rows.rend(), [](const Row &a, const Row &b) { return a.rank < b.rank; });
        // A reverse iterator's base() lies one past its element, hence the step by next.
        rows.erase(std::next(drop).base());
    }
    std::vector<std::string> lines;
    for (const Row &row : rows) lines.push_back(FirstColumns(row.text, usable));
    return lines;
}
