#include "host/play/terminal_frame.h"

#include <algorithm>

#include <rered/rered.h>
#include "host/text/clock_text.h"

namespace {

bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

size_t Columns(const std::string &text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), StartsCharacter));
}

std::string Bar(uint64_t value, uint64_t full, size_t width) {
    const size_t filled = full == 0 ? 0 : static_cast<size_t>(std::min(value, full) * width / full);
    return std::string(filled, '#') + std::string(width - filled, '.');
}

struct Row {
    double drop; // of the rows left out on a short terminal, those of the highest value go first
    std::string text;
};

// The rows every frame keeps, then the words, the tempo, the channels that sound (the quietest
// first to go), the left and right meters, and the silent channels.
constexpr double KEPT = 0, WORDS = 1, TEMPO = 2, SOUNDING = 3, OVERALL = 4, SILENT = 5;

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
    size_t skip = total - columns;
    for (size_t i = 0; i < text.size(); ++i) {
        if (StartsCharacter(text[i]) && skip-- == 0) return text.substr(i);
    }
    return {};
}

std::string MiddleColumns(const std::string &text, size_t columns) {
    if (Columns(text) <= columns) return text;
    if (columns == 0) return {};
    const size_t kept = columns - 1; // one for the ellipsis
    return FirstColumns(text, kept - kept / 2) + "\xE2\x80\xA6" + LastColumns(text, kept / 2);
}

std::vector<std::string> ComposeFrame(const FrameFacts &facts, int width, int height) {
    // The last column stays free so no terminal wraps a full line.
    const size_t usable = static_cast<size_t>(std::max(width - 1, 1));
    constexpr size_t label = 7; // "ch 16  "
    const size_t meterWidth = usable > label ? usable - label : 0;
    std::vector<Row> rows;
    rows.push_back({KEPT, MiddleColumns(facts.heading.empty() ? "(no title)" : facts.heading, usable)});
    if (!facts.notice.empty()) rows.push_back({KEPT, facts.notice});
    std::string tempo = facts.tempo > 0 ? "tempo " + std::to_string(facts.tempo) + " bpm   " : "";
    tempo += "speed " + std::to_string(facts.speedPercent) + "%";
    if (facts.paused) tempo += "   [paused]";
    rows.push_back({TEMPO, tempo});

    const bool known = facts.lengthMs < RERED_LENGTH_UNKNOWN;
    const std::string from = ClockText(facts.positionMs) + " [";
    const std::string to = std::string("] ") + (known ? ClockText(facts.lengthMs) : "?");
    const size_t progressWidth = usable > from.size() + to.size() ? usable - from.size() - to.size() : 0;
    rows.push_back({KEPT, progressWidth > 0 ? from + Bar(facts.positionMs, known ? facts.lengthMs : 0, progressWidth) + to
                                            : ClockText(facts.positionMs)});
    if (facts.hasLyrics) rows.push_back({WORDS, "> " + LastColumns(facts.lyricSoFar, usable > 2 ? usable - 2 : 0)});
    for (size_t ch = 0; ch < 16; ++ch) {
        std::string name = "ch " + std::to_string(ch + 1);
        name.resize(label, ' ');
        const uint8_t heard = std::max(facts.heard[ch], facts.channels[ch]);
        const double drop = heard == 0 ? SILENT : SOUNDING + (127.0 - std::min<uint8_t>(heard, 127)) / 128.0;
        rows.push_back({drop, name + Bar(facts.channels[ch], 127, meterWidth)});
    }
    rows.push_back({OVERALL, "left   " + Bar(facts.overall[0], 127, meterWidth)});
    rows.push_back({OVERALL, "right  " + Bar(facts.overall[1], 127, meterWidth)});
    // Quitting first, so a narrow terminal still shows how.
    rows.push_back({KEPT, "q quit  space pause  <- -> 5 s  +/- speed  n/p next/previous"});

    // One line stays below the frame for the cursor.
    const size_t room = static_cast<size_t>(std::max(height - 1, 1));
    while (rows.size() > room) {
        const auto drop = std::max_element(rows.rbegin(), rows.rend(), [](const Row &a, const Row &b) { return a.drop < b.drop; });
        rows.erase(std::next(drop).base());
    }
    std::vector<std::string> lines;
    for (const Row &row : rows) lines.push_back(FirstColumns(row.text, usable));
    return lines;
}
