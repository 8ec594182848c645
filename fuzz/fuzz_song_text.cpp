// The host walks song files of any origin for their words, their faults and how long they play:
// whatever the bytes, it reads only within them, and every line it makes is printable UTF-8
// with a time in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/text/lyrics.h"
#include "render/song_text.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const SongText text = ReadSongText(data, size);
    for (size_t i = 1; i < text.events.size(); ++i) Check(text.events[i - 1].ms <= text.events[i].ms);
    const std::vector<LyricLine> lines = LyricLines(text.events);
    for (const LyricLine &line : lines) {
        Check(!line.pieces.empty());
        for (const unsigned char c : line.Text()) Check(c >= 0x20 && c != 0x7F);
    }
    if (!lines.empty()) LineSoFar(lines, lines.back().Starts());
    // A song the walk finds nothing wrong with has a playing length or is too long to count.
    const uint32_t playing = SongPlayingLength(data, size);
    if (text.problem.empty()) Check(playing != 0xFFFFFFFF);
    return 0;
}
