// A song's words as lines, the way karaoke files and lyric events lay them out: lyric events
// when the song has any, else the text events of a karaoke file (one whose text events carry
// its '@' headers or '\' '/' line marks); in a karaoke file '/' starts a new line and '\' a new
// paragraph wherever they stand, elsewhere only before a piece; a line break in a piece starts
// a new line; the '@' headers are not words, and its '@T' lines are the song's title.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/song_text.h"

struct LyricPiece {
    uint64_t ms = 0;
    std::string text; // printable UTF-8
};

struct LyricLine {
    std::vector<LyricPiece> pieces; // at least one, in time order
    bool paragraph = false;         // a new verse begins with it

    uint64_t Starts() const { return pieces.front().ms; }
    std::string Text() const;
};

std::vector<LyricLine> LyricLines(const std::vector<TextEvent> &events);

// A karaoke file's title: its '@T' lines, printable, joined by " - "; empty when it has none.
std::string KaraokeTitle(const std::vector<TextEvent> &events);

// The line being sung at ms, as far as it has come; empty before the first piece.
std::string LineSoFar(const std::vector<LyricLine> &lines, uint64_t ms);
