/*
 * Splits a song's timed text events into lines of printable pieces and finds the part sung at a
 * given time. LyricLines picks one kind of event and cuts its text at line marks, while
 * KaraokeTitle collects the title headers. LineSoFar searches the finished lines, which must be
 * ordered by start time.
 */
#include "host/text/lyrics.h"

#include <algorithm>

#include "host/text/printable_text.h"

std::string LyricLine::Text() const {
    std::string text;
    for (const LyricPiece &piece : pieces) text += piece.text;
    return text;
}

namespace {

// Text events are words only in karaoke files, which mark them; elsewhere they are notes.
bool IsKaraoke(const std::vector<TextEvent> &events) {
    return std::any_of(events.begin(), events.end(), [](const TextEvent &e) {
        return e.type == metaText && !e.bytes.empty() && (e.bytes[0] == '@' || e.bytes[0] == '\\' || e.bytes[0] == '/');
    });
}

} // namespace

std::string KaraokeTitle(const std::vector<TextEvent> &events) {
    std::string title;
    if (!IsKaraoke(events)) return title;
    for (const TextEvent &event : events) {
        // A bare @T, two bytes long, is passed over, so it adds no empty part between separators.
        if (event.type != metaText || event.bytes.rfind("@T", 0) != 0 || event.bytes.size() == 2) continue;
        if (!title.empty()) title += " - ";
        title += PrintableText(event.bytes.substr(2));
    }
    return title;
}

std::vector<LyricLine> LyricLines(const std::vector<TextEvent> &events) {
    const bool anyLyric = std::any_of(events.begin(), events.end(), [](const TextEvent &e) { return e.type == metaLyric; });
    const bool karaoke = IsKaraoke(events);
    if (!anyLyric && !karaoke) return {};
    const uint8_t wanted = anyLyric ? metaLyric : metaText;
    std::vector<LyricLine> lines;
    // Breaks are remembered here until a piece with text arrives, so several marks in a row, or a
    // mark alone in its event, make no empty line.
    bool breakBefore = true;
    bool paragraphBefore = false;
    auto add = [&](uint64_t ms, const std::string &piece) {
        if (piece.empty()) return;
        if (breakBefore || lines.empty()) {
            lines.emplace_back();
            // The song's first line is never a paragraph, even after a backslash.
            lines.back().paragraph = paragraphBefore && lines.size() > 1;
        }
        breakBefore = false;
        paragraphBefore = false;
        lines.back().pieces.push_back({ms, PrintableText(piece)});
    };
    // A karaoke file's marks stand anywhere; elsewhere a '/' inside a piece is a word's.
    const char *breaks = karaoke ? "\r\n/\\" : "\r\n";
    for (const TextEvent &event : events) {
        if (event.type != wanted) continue;
        std::string bytes = event.bytes;
        if (wanted == metaText && !bytes.empty() && bytes[0] == '@') continue;
        if (!bytes.empty() && (bytes[0] == '\\' || bytes[0] == '/')) {
            breakBefore = true;
            // A backslash stays in force when a slash follows before the next words.
            paragraphBefore = paragraphBefore || bytes[0] == '\\';
            bytes.erase(0, 1);
        }
        size_t from = 0;
        // For a carriage return and line feed, the piece between them is empty and add drops it,
        // so one break results.
        for (size_t at; (at = bytes.find_first_of(breaks, from)) != std::string::npos; from = at + 1) {
            add(event.ms, bytes.substr(from, at - from));
            breakBefore = true;
            paragraphBefore = paragraphBefore || bytes[at] == '\\';
        }
        add(event.ms, bytes.substr(from));
    }
    return lines;
}

std::string LineSoFar(const std::vector<LyricLine> &lines, uint64_t ms) {
    // The last line that has begun.
    auto line = std::upper_bound(lines.begin(), lines.end(), ms, [](uint64_t at, const LyricLine &l) { return at < l.Starts(); });
    // upper_bound gives the first line that starts after ms, so the one before it is current: with
    // starts 1000, 2000 and 3000, 2500 leads to the second.
    if (line == lines.begin()) return {};
    --line;
    std::string sung;
    for (const LyricPiece &piece : line->pieces) {
        if (piece.ms > ms) break;
        sung += piece.text;
    }
    return sung;
}
