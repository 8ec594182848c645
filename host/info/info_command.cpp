// rered info: opens a file as the library reads it and describes it: its shape, the MIDI
// header's fields, the length and the title. The library through its public header; the header's
// fields with the one byte-order set.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "host/options/command_options.h"
#include "host/text/clock_text.h"
#include "host/options/commands.h"
#include "host/text/lyrics.h"
#include "render/song_file.h"
#include "render/song_refusal.h"
#include "render/song_text.h"
#include "host/text/printable_text.h"
#include "song/bytes/byte_order.h"

namespace {

const CommandText infoText = {
    "info", "FILE",
    "Opens FILE as the library does and prints its shape (plain MIDI file, RIFF RMID, or MIDI file behind a "
    "128-byte header), format, track count, division, length and title, and with --lyrics its words. Exits with 1 when the library "
    "refuses the file, and says why.",
    nullptr};

struct InfoOptions {
    bool lyrics = false;
};

// The library's code settles the headered case; otherwise the first four bytes tell RIFF from
// plain, and a file shorter than that counts as plain.
const char *Shape(int16_t code, const std::vector<uint8_t> &bytes) {
    if (code == RERED_HEADERED) return "MIDI file behind a 128-byte header";
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0 ? "RIFF RMID" : "plain MIDI file";
}

std::string Length(uint32_t ms) {
    // The value is a marker, not a time, and must be caught before it is printed as milliseconds.
    if (ms == RERED_LENGTH_UNKNOWN) return "too long to count";
    return std::to_string(ms) + " ms (" + ClockText(ms) + ")";
}

void PrintLyrics(const std::vector<TextEvent> &events) {
    const std::vector<LyricLine> lines = LyricLines(events);
    if (lines.empty()) {
        std::printf("lyrics:    none\n");
        return;
    }
    std::printf("lyrics:\n");
    for (const LyricLine &line : lines) {
        // A line that opens a paragraph gets an empty line above it.
        if (line.paragraph) std::printf("\n");
        std::printf("%10s  %s\n", ClockText(line.Starts()).c_str(), line.Text().c_str());
    }
}

} // namespace

// Returns 0 when the file was described or help was shown, 1 when the file is refused and 2 for a
// wrong command line. Everything asked of the library stands between SQPOPEN and SQPCLOSE, while
// the text events and the playing length come from the command's own copy of the bytes.
int RunInfo(int argc, char **argv) {
    InfoOptions options;
    std::vector<std::string> files;
    const ParseResult parsed = ParseCommandLine(
        infoText, {FlagOption('l', "lyrics", "also print the words (lyric or text events) with their times", options.lyrics)},
        argc, argv, files);
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (files.size() != 1) return UsageError(infoText, files.empty() ? "which file?" : "one file at a time");
    const char *path = files[0].c_str();

    std::string why;
    // Runs before the library sees the path, so a file that fails here is reported with its own
    // reason and not with a result code.
    if (!CheckSongFile(path, why)) {
        std::fprintf(stderr, "rered info: %s: %s\n", PrintableText(path).c_str(), why.c_str());
        return 1;
    }
    // This copy serves the refusal text, the shape, the playing length and the words.
    const std::vector<uint8_t> bytes = ReadSongBytes(path);
    uint32_t length = 0;
    const int16_t code = SQPOPEN(path, &length);
    if (code < 0) {
        std::fprintf(stderr, "rered info: %s: refused with %d: %s\n", PrintableText(path).c_str(), code, SongRefusal(code, bytes).c_str());
        return 1;
    }
    std::printf("file:      %s\n", PrintableText(path).c_str());
    // The fallback's songs have no MIDI header to show, so format, tracks and division are left
    // out.
    if (code == RERED_MCI_OPENED) {
        std::printf("shape:     not MIDI for the native reader; the media-control fallback plays it\n");
    } else {
        std::printf("shape:     %s\n", Shape(code, bytes));
        const auto *block = static_cast<const uint8_t *>(GETSONGWORK());
        if (block != nullptr) {
            const uint8_t *header = block + RERED_SONG_WORK_SIZE; // the MIDI image behind the record
            // The image starts with "MThd" and a four-byte length, so the fields begin at byte 8,
            // each two bytes with the high one first: 01 E0 is 480.
            std::printf("format:    %u\n", unsigned{GetBig16(header + 8)});
            std::printf("tracks:    %u\n", unsigned{GetBig16(header + 10)});
            // A set top bit marks timecode: 0xE728 means 25 frames a second with 40 ticks each,
            // and the line then also names 59176, the same bits read as a plain number.
            const uint16_t division = GetBig16(header + 12);
            std::string said = DivisionText(division);
            // The player counts every division in ticks per quarter note, a timecode one too.
            if ((division & 0x8000) != 0) said += "; timed as " + std::to_string(division) + " ticks per quarter note";
            std::printf("division:  %s\n", said.c_str());
        }
    }
    std::printf("length:    %s\n", Length(length).c_str());
    // The library's length follows the first track's tempo changes; the song plays for another
    // time when another track changes the tempo.
    const uint32_t playing =
        code == RERED_MCI_OPENED ? length : std::min(SongPlayingLength(bytes.data(), bytes.size()), RERED_LENGTH_UNKNOWN);
    // The walk's result is capped at RERED_LENGTH_UNKNOWN, so a song too long by both counts
    // compares equal and gets no second line. For the fallback both values are the same from the
    // start.
    if (playing != length) std::printf("plays:     %s, every track's tempo changes counted\n", Length(playing).c_str());
    const int16_t bpm = SQPGETTEMPO();
    if (bpm > 0) std::printf("tempo:     %d bpm\n", bpm);
    // Left empty for the fallback, whose bytes are not read as MIDI; KaraokeTitle then gets no
    // events to look at.
    const std::vector<TextEvent> events =
        code == RERED_MCI_OPENED ? std::vector<TextEvent>{} : ReadSongText(bytes.data(), bytes.size()).events;
    char title[128] = {};
    const std::string karaokeTitle = KaraokeTitle(events);
    // A karaoke title wins over the sequence name; when neither is there, no title line is
    // printed.
    if (!karaokeTitle.empty()) {
        std::printf("title:     %s\n", karaokeTitle.c_str());
    } else if (SQPGETSEQNAME(title, sizeof title) != 0) {
        std::printf("title:     %s\n", PrintableText(title).c_str());
    }
    // Comes after the last use of the song block and the title call; no return between a
    // successful open and this line may skip it.
    SQPCLOSE();
    // The events do not depend on the open song, so the words can follow the close.
    if (options.lyrics && code != RERED_MCI_OPENED) PrintLyrics(events);
    return 0;
}
