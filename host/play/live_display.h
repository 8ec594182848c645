// The live display of a playing song, on every device: on a terminal a frame redrawn in place
// about 20 times a second that fits the terminal's size, with keys (space pauses, left and
// right move 5 s back or on with chase, up and down or + and - change the speed by 10%, n/p
// next/previous, q quits); elsewhere plain lines, one a second, and each lyric line as it begins.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/text/lyrics.h"
#include "host/play/silence_notice.h"
#include "host/play/speed_transport.h"

enum class SongEnd { ended, next, previous, quit, stopped };

struct NowPlaying {
    SpeedTransport *transport = nullptr;       // the playing song's, at its speed
    uint32_t lengthMs = 0;                     // in the song's own time
    std::string place;                         // "[2/3] " in a playlist, else empty
    const std::vector<LyricLine> *lyrics = nullptr; // may be empty
    std::string title;                         // a karaoke file's own; empty: the library's
    bool quiet = false;                        // nothing drawn; keys still work
    SilenceNotice *silence = nullptr;          // on the synthesizer: says when nothing is heard
};

// The terminal's width on standard output; 80 when it has none.
int TerminalWidth();

// Runs while the song plays; playback has been started through song.transport, the caller
// stops and closes afterwards.
SongEnd RunLiveDisplay(const NowPlaying &song, const volatile sig_atomic_t &interrupted);

// The terminal state for keys, kept across the songs of a playlist.
class KeyboardSession {
public:
    KeyboardSession();
    ~KeyboardSession();
    KeyboardSession(const KeyboardSession &) = delete;
    KeyboardSession &operator=(const KeyboardSession &) = delete;
};
