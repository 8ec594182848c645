/*
 * Writes the level frames of a song as CSV or JSON text. Both forms print a frame's numbers
 * through WriteValues, so their columns have the same order, and each form adds its own header and
 * separators around them. Single writes are not checked; WriteMetersData looks at the stream once
 * at the end.
 */
#include "host/render/meters_data.h"

#include <strings.h>

#include <string>

#include "render/gm_instruments.h"

namespace {

// Ignores the case of letters, so SONG.CSV matches. The length is compared first, or the start of
// the comparison would lie before the text.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && ::strncasecmp(text.data() + text.size() - end.size(), end.data(), end.size()) == 0;
}

// The result carries its own quotes, so callers print it with a bare %s. Bytes from 0x20 up, UTF-8
// among them, pass unchanged except for the quote and the backslash.
std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The time is that of the frame's start, counted from 0. No bracket or line end is written, as CSV
// and JSON differ there.
void WriteValues(std::FILE *file, size_t index, const LevelFrame &frame) {
    std::fprintf(file, "%zu", index * levelFrameMs);
    for (const uint8_t level : frame.channels) std::fprintf(file, ",%u", level);
    std::fprintf(file, ",%u,%u", frame.left, frame.right);
}

void WriteCsv(std::FILE *file, const SongLevels &levels) {
    std::fputs("time_ms", file);
    // The header must name the columns in the order WriteValues prints them: channels, left,
    // right.
    for (int channel = 1; channel <= 16; ++channel) std::fprintf(file, ",ch%d", channel);
    std::fputs(",left,right\n", file);
    for (size_t i = 0; i < levels.frames.size(); ++i) {
        WriteValues(file, i, levels.frames[i]);
        std::fputc('\n', file);
    }
}

void WriteJson(std::FILE *file, const SongLevels &levels) {
    std::fprintf(file, "{\n  \"title\": %s,\n  \"frame_ms\": %u,\n  \"full_scale\": 127,\n  \"channels\": [\n",
                 JsonString(levels.title).c_str(), levelFrameMs);
    for (int channel = 0; channel < 16; ++channel) {
        const int program = levels.programs[static_cast<size_t>(channel)];
        // A negative program is written as null. JSON allows no comma after the last entry, hence
        // the test for channel 15.
        std::fprintf(file, "    {\"channel\": %d, \"program\": %s, \"instrument\": %s}%s\n", channel + 1,
                     program < 0 ? "null" : std::to_string(program).c_str(),
                     JsonString(GmInstrumentName(channel, program)).c_str(), channel < 15 ? "," : "");
    }
    std::fputs("  ],\n  \"columns\": [\"time_ms\"", file);
    for (int channel = 1; channel <= 16; ++channel) std::fprintf(file, ", \"ch%d\"", channel);
    std::fputs(", \"left\", \"right\"],\n  \"frames\": [", file);
    for (size_t i = 0; i < levels.frames.size(); ++i) {
        // The comma goes before each frame but the first, so none is left over at the end, and an
        // empty song gives an empty list.
        std::fputs(i == 0 ? "\n    [" : ",\n    [", file);
        WriteValues(file, i, levels.frames[i]);
        std::fputc(']', file);
    }
    std::fputs("\n  ]\n}\n", file);
}

} // namespace

// Any other ending gives no type, and the caller decides what that means; RunRender refuses the
// command line.
std::optional<MetersDataType> MetersDataTypeOf(std::string_view path) {
    if (EndsWith(path, ".csv")) return MetersDataType::csv;
    if (EndsWith(path, ".json")) return MetersDataType::json;
    return std::nullopt;
}

bool WriteMetersData(std::FILE *file, MetersDataType type, const SongLevels &levels) {
    if (type == MetersDataType::csv) {
        WriteCsv(file, levels);
    } else {
        WriteJson(file, levels);
    }
    // A failed write leaves the stream's error mark set, so this one test covers all the writes
    // before it; the flush comes first to bring out those still buffered.
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}
