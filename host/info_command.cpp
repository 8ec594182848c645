// rered info: opens a file as the library reads it and describes it: its shape, the MIDI
// header's fields, the length and the title. Only the public header is used.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/rered.h"
#include "host/command_options.h"
#include "host/commands.h"
#include "host/printable_text.h"

namespace {

const CommandText infoText = {
    "info", "FILE",
    "Opens FILE as the library does and prints its shape (plain MIDI file, RIFF RMID, or MIDI file behind a "
    "128-byte header), format, track count, division, length and title. Exits with 1 when the library "
    "refuses the file, and says why.",
    nullptr};

// The MIDI file image stands behind the 3604-byte sequencer record of the song block.
constexpr size_t IMAGE_OFFSET = 3604;
// Marks a length that cannot be counted; Length turns it into words.
constexpr uint32_t LENGTH_TOO_LONG = 0xFFFFFFFE;

// Puts a negative SQPOPEN result into words. A code without a case here still prints, as "unknown
// result" next to its number.
const char *Refusal(int16_t code) {
    switch (code) {
    case RERED_NOTHING: return "the file cannot be opened";
    case RERED_NOT_MIDI: return "not a usable MIDI file";
    case RERED_NO_MEMORY: return "not enough memory for the song";
    case RERED_ALREADY_OPEN: return "a song is already open";
    default: return "unknown result";
    }
}

// Opens the file a second time, apart from the library. A file that cannot be opened or has fewer
// than four bytes gives false, so Shape calls it plain.
bool StartsWithRiff(const char *path) {
    char head[4] = {};
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    const bool riff = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, "RIFF", 4) == 0;
    std::fclose(file);
    return riff;
}

// The headered code is tested first, so the file is read again only when the code alone does not
// settle the shape.
const char *Shape(int16_t code, const char *path) {
    if (code == RERED_HEADERED) return "MIDI file behind a 128-byte header";
    return StartsWithRiff(path) ? "RIFF RMID" : "plain MIDI file";
}

std::string Length(uint32_t ms) {
    if (ms == LENGTH_TOO_LONG) return "too long to count";
    char text[64];
    // Minutes are not carried into hours: 3723004 ms prints as 62:03.004. The casts match %lu,
    // whatever type uint32_t is on the platform.
    std::snprintf(text, sizeof text, "%lu ms (%lu:%02lu.%03lu)", static_cast<unsigned long>(ms),
                  static_cast<unsigned long>(ms / 60000), static_cast<unsigned long>(ms / 1000 % 60),
                  static_cast<unsigned long>(ms % 1000));
    return text;
}

// Puts the high byte first, as MIDI files store numbers, whatever the machine's own order: 01 E0
// gives 480. Reads two bytes, so both must lie within the image.
unsigned BigEndian16(const uint8_t *p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

} // namespace

// Returns 0 after a description or help, 1 when the library refuses the file and 2 for a wrong
// command line.
int RunInfo(int argc, char **argv) {
    std::vector<std::string> files;
    const ParseResult parsed = ParseCommandLine(infoText, {}, argc, argv, files);
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (files.size() != 1) return UsageError(infoText, files.empty() ? "which file?" : "one file at a time");
    const char *path = files[0].c_str();

    uint32_t length = 0;
    const int16_t code = SQPOPEN(path, &length);
    // A refusal returns without SQPCLOSE, as no song was opened; results from zero up go on to the
    // close at the end.
    if (code < 0) {
        std::fprintf(stderr, "rered info: %s: refused with %d: %s\n", path, code, Refusal(code));
        return 1;
    }
    std::printf("file:      %s\n", path);
    // The fallback's songs have no MIDI header to read, so only the shape line is printed for them
    // here.
    if (code == RERED_MCI_OPENED) {
        std::printf("shape:     not MIDI for the native reader; the media-control fallback plays it\n");
    } else {
        std::printf("shape:     %s\n", Shape(code, path));
        const auto *block = static_cast<const uint8_t *>(GETSONGWORK());
        if (block != nullptr) {
            // The fields follow the "MThd" tag and its four-byte length, which puts format at 8,
            // tracks at 10 and division at 12.
            const uint8_t *header = block + IMAGE_OFFSET;
            std::printf("format:    %u\n", BigEndian16(header + 8));
            std::printf("tracks:    %u\n", BigEndian16(header + 10));
            std::printf("division:  %u ticks per quarter note\n", BigEndian16(header + 12));
        }
    }
    std::printf("length:    %s\n", Length(length).c_str());
    const int16_t bpm = SQPGETTEMPO();
    // A tempo of zero or less is left out, not printed as a number.
    if (bpm > 0) std::printf("tempo:     %d bpm\n", bpm);
    char title[128] = {};
    // The title is printed only when the call returns nonzero, and passes through PrintableText
    // because its bytes come from the file.
    if (SQPGETSEQNAME(title, sizeof title) != 0) std::printf("title:     %s\n", PrintableText(title).c_str());
    // Must stay behind the header, tempo and title reads, which all need the song open.
    SQPCLOSE();
    return 0;
}
