// One picture of the live display, laid out for a terminal of a given size: every line cut to
// the width, bars scaled to it, and the least needed rows left out when it is short: silent
// channels first, then the quietest, so that what sounds stays in sight.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FrameFacts {
    std::string heading; // "[2/3] title" or the title alone; printable UTF-8
    std::string notice;  // why nothing is heard, when that is so
    int tempo = 0;       // beats per minute; 0 when unknown
    uint32_t speedPercent = 100; // of the song's own speed
    bool paused = false;
    uint32_t positionMs = 0;
    uint32_t lengthMs = 0; // RERED_LENGTH_UNKNOWN: too long to count
    bool hasLyrics = false;
    std::string lyricSoFar;
    std::array<uint8_t, 16> channels{};
    std::array<uint8_t, 16> heard{}; // each channel's recent peak, which chooses the rows kept
    std::array<uint8_t, 2> overall{};
};

std::vector<std::string> ComposeFrame(const FrameFacts &facts, int width, int height);

// The first `columns` characters of UTF-8 text, or its last ones.
std::string FirstColumns(const std::string &text, size_t columns);
std::string LastColumns(const std::string &text, size_t columns);
// Text that fits in `columns` characters, shortened in the middle with "…" when it is longer,
// so that both the start and the end of a name stay.
std::string MiddleColumns(const std::string &text, size_t columns);
