// Prints how fast SQPLOCATE fast-forwards a song to its end, silent and with chase: events
// per second, for the files given and for a generated song of about 50 MB.
//   bench_locate_speed [FILE...]
// Chase needs an output: set RERED_DRIVER_DIR to a folder with a ZOVAVODU.DRV (the tests'
// recording driver will do) and chase goes to the synthesizer device.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "state/player_state.h"
#include <rered/rered.h>
#include "state/sequencer_state.h"
#include "bench/scratch_folder.h"
#include "song/bytes/midi_readers.h"
#include "song/song_loader.h"
#include "tests/support/smf_builder.h"

namespace {

// 16 tracks of notes with a controller every eighth event, about `bytes` in all.
std::string GeneratedSong(size_t bytes) {
    std::vector<smf::Track> tracks(16);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        smf::Track &track = tracks[channel];
        for (uint32_t i = 0; track.Data().size() < bytes / 16; ++i) {
            const auto status = static_cast<uint8_t>((i % 8 == 7 ? 0xB0 : 0x90) | channel);
            track.Channel(1, status, {static_cast<uint8_t>(36 + i % 60), static_cast<uint8_t>(i % 2 == 0 ? 90 : 0)});
        }
        track.End();
    }
    return smf::Song(480, tracks);
}

uint64_t CountEvents() {
    const uint8_t *block = player.songBlock;
    const uint32_t size = SongBlockSize();
    const uint32_t image = SEQUENCER_STATE_SIZE;
    uint64_t events = 0;
    uint32_t chunk = image + 8 + GetBig32(block + image + 4);
    const uint16_t tracks = GetBig16(block + image + 10);
    for (uint16_t t = 0; t < tracks && chunk + 8 <= size; ++t) {
        const uint32_t length = GetBig32(block + chunk + 4);
        BoundedReader reader(block, chunk + 8, TrackChunkEnd(chunk + 8, length, size));
        uint8_t running = 0;
        TrackEvent event{};
        for (;;) {
            ReadVariableLength(reader);
            if (reader.Failed() || ReadTrackEvent(reader, running, event) != EventRead::Event) break;
            ++events;
            if (IsMetaEvent(event) && event.data1 == META_END_OF_TRACK) break;
        }
        chunk = reader.End();
    }
    return events;
}

void Measure(const std::string &label, const std::string &path) {
    uint32_t length = 0;
    if (SQPOPEN(path.c_str(), &length) < 0 || GETSONGWORK() == nullptr) {
        std::printf("%s: not opened natively\n", label.c_str());
        return;
    }
    const uint64_t events = CountEvents();
    const bool chase = std::getenv("RERED_DRIVER_DIR") != nullptr;
    for (int withChase = 0; withChase <= (chase ? 1 : 0); ++withChase) {
        const auto begin = std::chrono::steady_clock::now();
        const int16_t result = SQPLOCATE(length + 10, static_cast<int16_t>(withChase), SYNTH_DEVICE);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::printf("%-28s %s: %llu events, song %u ms, locate %.3f s, %.1f M events/s%s\n", label.c_str(),
                    withChase != 0 ? "chase " : "silent", static_cast<unsigned long long>(events), length, seconds,
                    static_cast<double>(events) / seconds / 1e6, result == 0 ? "" : " (locate refused)");
    }
    SQPCLOSE();
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) Measure(argv[i], argv[i]);
    const ScratchFolder folder;
    if (folder.Path().empty()) return 1;
    const std::string generated = (folder.Path() / "generated-50MB.mid").string();
    std::ofstream(generated, std::ios::binary) << GeneratedSong(50u << 20);
    Measure("generated 50 MB song", generated);
    return 0;
}
