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

#include "api/state/player_state.h"
#include "api/rered.h"
#include "api/state/sequencer_state.h"
#include "song/midi_readers.h"
#include "song/song_loader.h"

namespace {

void Put32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// 16 tracks of notes with a controller every eighth event, about `bytes` in all.
std::string GeneratedSong(size_t bytes) {
    std::string file = "MThd";
    Put32(file, 6);
    file += std::string("\x00\x01\x00\x10\x01\xE0", 6);
    const size_t perTrack = bytes / 16;
    for (int channel = 0; channel < 16; ++channel) {
        std::string data;
        for (uint32_t i = 0; data.size() < perTrack; ++i) {
            const char status = static_cast<char>((i % 8 == 7 ? 0xB0 : 0x90) | channel);
            const char key = static_cast<char>(36 + i % 60);
            data += std::string{'\x01', status, key, static_cast<char>(i % 2 == 0 ? 90 : 0)};
        }
        data += std::string("\x00\xFF\x2F\x00", 4);
        file += "MTrk";
        Put32(file, static_cast<uint32_t>(data.size()));
        file += data;
    }
    return file;
}

uint64_t CountEvents() {
    const uint8_t *block = player.songBlock;
    const uint32_t size = SongBlockSize();
    const uint32_t image = SEQUENCER_STATE_SIZE;
    uint64_t events = 0;
    uint32_t chunk = image + 8 + ReadBigEndian32(block + image + 4);
    const uint16_t tracks = ReadBigEndian16(block + image + 10);
    for (uint16_t t = 0; t < tracks && chunk + 8 <= size; ++t) {
        const uint32_t length = ReadBigEndian32(block + chunk + 4);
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
    const std::string generated = "/tmp/rered-bench-50mb.mid";
    std::ofstream(generated, std::ios::binary) << GeneratedSong(50u << 20);
    Measure("generated 50 MB song", generated);
    std::remove(generated.c_str());
    return 0;
}
