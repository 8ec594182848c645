/*
 * Turns the library's result code into words and, for the first three codes below, adds what
 * ReadSongText finds, as in "not a usable MIDI file: the MIDI header counts no tracks".
 */
#include "render/song_refusal.h"

#include <rered/rered.h>
#include "render/song_text.h"

std::string SongRefusal(int16_t code, const std::vector<uint8_t> &bytes) {
    std::string said;
    switch (code) {
    case RERED_NOTHING: said = "the library cannot open the file"; break;
    case RERED_NOT_MIDI: said = "not a usable MIDI file"; break;
    case RERED_NO_MEMORY: said = "the library cannot hold the song in memory"; break;
    case RERED_ALREADY_OPEN: return "a song is already open";
    default: return "the library refused it with " + std::to_string(code);
    }
    if (bytes.empty()) return said;
    const SongText text = ReadSongText(bytes.data(), bytes.size());
    if (!text.problem.empty()) said += ": " + text.problem;
    return said;
}
