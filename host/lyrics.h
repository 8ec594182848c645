// A song's words as lines, the way karaoke files and lyric events lay them out: lyric events
// when the song has any, else the text events of a karaoke file (one whose text events carry
// its '@' headers or '\' '/' line marks); '\' or '/' before a piece, or a line break in it,
// starts a new line; the '@' headers are not words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/song_text.h"

struct LyricPiece {
    uint64_t ms = 0;
    std::string text; // printable UTF-8
};

struct LyricLine {
    std::vector<LyricPiece> pieces; // at least one, in time order

    uint64_t Starts() const { return pieces.front().ms; }
    std::string Text() const;
};

std::vector<LyricLine> LyricLines(const std::vector<TextEvent> &events);

// The line being sung at ms, as far as it has come; empty before the first piece.
std::string LineSoFar(const std::vector<LyricLine> &lines, uint64_t ms);
