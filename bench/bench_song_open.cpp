// Opening songs: SQPOPEN + SQPCLOSE of the largest corpus file and of a generated 50 MB file
// (16 dense tracks, 2000 tempo changes), and the structure check plus length walk alone on an
// image in memory. Prints MB/s (10^6 bytes) and the memory an open adds at its peak.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "bench/scratch_folder.h"
#include "song/bytes/midi_structure.h"
#include "tests/support/smf_builder.h"

namespace {

// Notes on and off in running status, one tick apart; the first track also carries the tempo
// changes, spread evenly.
std::string GenerateSong(size_t targetBytes, int trackCount, int tempoChanges) {
    const size_t perTrack = targetBytes / static_cast<size_t>(trackCount);
    std::vector<smf::Track> tracks(static_cast<size_t>(trackCount));
    for (int t = 0; t < trackCount; ++t) {
        smf::Track &track = tracks[static_cast<size_t>(t)].UseRunningStatus();
        const auto channel = static_cast<uint8_t>(t & 0x0F);
        track.NoteOn(0, channel, 60, 100);
        const size_t tempoEvery = perTrack / 3 / static_cast<size_t>(tempoChanges + 1);
        size_t event = 0;
        int tempos = 0;
        while (track.Data().size() + 8 < perTrack) {
            if (t == 0 && tempos < tempoChanges && ++event % tempoEvery == 0) {
                track.Tempo(0, 400000 + static_cast<uint32_t>(tempos++ % 200) * 1000);
            }
            track.NoteOn(1, channel, static_cast<uint8_t>(36 + event % 60), event % 2 == 0 ? 0 : 90);
            ++event;
        }
        track.End();
    }
    return smf::Song(480, tracks);
}

std::filesystem::path LargestCorpusSong() {
    std::filesystem::path best;
    uintmax_t bestSize = 0;
    std::error_code error;
    if (!std::filesystem::is_directory(RERED_CORPUS_DIR, error)) return best;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(RERED_CORPUS_DIR)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".mid") continue;
        if (entry.file_size() > bestSize) {
            bestSize = entry.file_size();
            best = entry.path();
        }
    }
    return best;
}

// Peak resident memory since the last reset, and the reset (writing 5 to clear_refs).
long StatusKiB(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    }
    return -1;
}
bool ResetPeak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

void OpenClose(benchmark::State &state, const std::string &path) {
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    uint32_t length = 0;
    for (auto _ : state) {
        if (SQPOPEN(path.c_str(), &length) != RERED_OK) {
            state.SkipWithError("the song did not open");
            return;
        }
        SQPCLOSE();
    }
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["length_ms"] = length;
    // Memory one open adds: peak resident size during an open over the resident size before it.
    if (ResetPeak()) {
        const long before = StatusKiB("VmRSS:");
        SQPOPEN(path.c_str(), &length);
        const long peak = StatusKiB("VmHWM:");
        SQPCLOSE();
        state.counters["file_KB"] = bytes / 1024;
        state.counters["open_peak_extra_KB"] = static_cast<double>(peak - before);
    }
}

void CheckAndMeasure(benchmark::State &state, const std::string &song) {
    // The image as it sits in a SongBlock: one byte behind it.
    const std::string block = song + '\0';
    const SongImage image{reinterpret_cast<const uint8_t *>(block.data()), 0, static_cast<uint32_t>(song.size()),
                          static_cast<uint32_t>(block.size())};
    uint32_t length = 0;
    for (auto _ : state) {
        if (!CheckMidiStructure(image)) {
            state.SkipWithError("structure check failed");
            return;
        }
        length = ComputeSongLength(image);
        benchmark::DoNotOptimize(length);
    }
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(song.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["length_ms"] = length;
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const ScratchFolder folder;
    if (folder.Path().empty()) return 1;
    ::setenv("RERED_CONFIG_DIR", folder.Path().c_str(), 1); // defaults: the reservation runs as in a real open
    ::setenv("RERED_AUDIO_SINK", "silent", 1);

    const std::string generatedPath = (folder.Path() / "generated-50MB.mid").string();
    {
        const std::string song = GenerateSong(50'000'000, 16, 2000);
        std::ofstream(generatedPath, std::ios::binary) << song;
        benchmark::RegisterBenchmark("StructureAndLength/generated-50MB", CheckAndMeasure, song)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark("OpenClose/generated-50MB", OpenClose, generatedPath)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    const std::filesystem::path largest = LargestCorpusSong();
    if (!largest.empty()) {
        benchmark::RegisterBenchmark(("OpenClose/corpus-largest/" + largest.filename().string()).c_str(), OpenClose,
                                     largest.string())
            ->Unit(benchmark::kMicrosecond);
    } else {
        std::fprintf(stderr, "the shared corpus is not beside the project: its largest file is not measured\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
