// Plays a song with one note every 10 ms, timer-driven, into a MIDI port that timestamps
// every message as it arrives, and prints the notes' lateness against the ideal schedule
// (median, p99, max), the drift of the last note, and the CPU time the playback used per
// minute; with and without real-time scheduling, idle and with every core kept busy.
//   bench_playback_timing [seconds per run, default 60]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "state/player_state.h"
#include <rered/rered.h>
#include "bench/cpu_load.h"
#include "bench/scratch_folder.h"
#include "platform/midi/midi_out.h"
#include "platform/kernel/mm_timer.h"
#include "tests/support/smf_builder.h"

using namespace legacy;

namespace {

// Arrivals are later subtracted from an origin built out of player.lastTickTime, so this clock and
// the player's must count from the same zero.
int64_t NowNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Division 50 at the default 500,000 us a quarter note: one tick is exactly one 10 ms step.
std::string NoteEvery10Ms(int seconds) {
    smf::Track track;
    for (int i = 0; i < seconds * 100; ++i) {
        const auto key = static_cast<uint8_t>(40 + i % 40);
        // Every note but the first comes one tick after the one before, and its note-off shares
        // its tick, so note n is due exactly n * 10 ms after the start.
        track.NoteOn(i == 0 ? 0 : 1, 0, key, 0x40).NoteOff(0, 0, key);
    }
    track.End();
    return smf::Song(50, {track}, 0);
}

// Run sizes this before playback starts and the port only writes into existing slots, so no
// allocation disturbs the timing.
std::vector<int64_t> noteArrivals;
std::atomic<size_t> notesArrived{0};
// The last status byte seen, needed to read messages sent in running status; Open clears it for
// the next run.
uint8_t lastStatus = 0;

MMRESULT Open(HMIDIOUT *handle, uint16_t, uint32_t, uint32_t, uint32_t) {
    *handle = 1;
    lastStatus = 0;
    return MMSYSERR_NOERROR;
}
MMRESULT Close(HMIDIOUT) { return MMSYSERR_NOERROR; }
MMRESULT Prepare(HMIDIOUT, MIDIHDR *header, uint16_t) {
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}
MMRESULT Unprepare(HMIDIOUT, MIDIHDR *header, uint16_t) {
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}
MMRESULT Short(HMIDIOUT, uint32_t packed) {
    // The clock is read before any decoding, so the port's own work does not count as lateness.
    const int64_t now = NowNanos();
    const auto first = static_cast<uint8_t>(packed);
    if (first >= 0x80) lastStatus = first;
    // The velocity's place depends on whether a status byte leads: 0x403C90 holds it in bits 16 to
    // 23, while 0x403C, in running status, holds it in bits 8 to 15. Both give 0x40.
    const uint8_t velocity = static_cast<uint8_t>(packed >> (first >= 0x80 ? 16 : 8));
    // A note-on with velocity 0 is a note-off in MIDI and must not count as an arrival.
    if ((lastStatus & 0xF0) == 0x90 && velocity != 0) {
        const size_t n = notesArrived.load(std::memory_order_relaxed);
        if (n < noteArrivals.size()) noteArrivals[n] = now;
        // The count goes up after the time is stored, so a reader that sees n + 1 also finds slot
        // n filled.
        notesArrived.store(n + 1, std::memory_order_release);
    }
    return MMSYSERR_NOERROR;
}
MMRESULT Long(HMIDIOUT, MIDIHDR *header, uint16_t) {
    // The buffer is marked done at once, so a sender that waits for the flag does not stall.
    header->dwFlags |= MHDR_DONE;
    return MMSYSERR_NOERROR;
}
std::vector<std::string> Names() { return {"timestamping port"}; }
const MidiOutBackend timestampingPort{Open, Close, Prepare, Unprepare, Short, Long, Names};

// User and system time of the whole process, all threads included; under load that would mostly
// measure the spinning threads, so Run prints no figure then.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Run(const char *label, const std::string &path, int seconds, bool realtime, bool loaded) {
    CpuLoad load(loaded);
    // This must match the 100 notes a second that NoteEvery10Ms writes.
    const size_t count = static_cast<size_t>(seconds) * 100;
    noteArrivals.assign(count, 0);
    notesArrived = 0;
    SetTimerRealtimeRequest(realtime);
    if (SQPOPEN(path.c_str(), nullptr) != RERED_OK) {
        std::printf("%s: the song did not open\n", label);
        return;
    }
    const double cpuBefore = CpuSeconds();
    if (SQPPLAYSTART(0, 0) != 0) {
        std::printf("%s: playback did not start\n", label);
        SQPCLOSE();
        return;
    }
    // The priming step sent note 0 at the start, whose clock reading is the schedule's origin.
    const int64_t origin = static_cast<int64_t>(player.lastTickTime) * 1000000;
    while (SQPGETPLAYSTATUS(nullptr, nullptr, nullptr) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu = CpuSeconds() - cpuBefore;
    SQPPLAYSTOP();
    SQPCLOSE();
    load.Stop();

    const size_t got = std::min(count, notesArrived.load());
    std::vector<int64_t> lateness(got);
    for (size_t n = 0; n < got; ++n) lateness[n] = noteArrivals[n] - (origin + static_cast<int64_t>(n) * 10000000);
    // The drift is taken before sorting, while the last element is still the last note.
    const int64_t drift = got > 0 ? lateness.back() : 0;
    std::sort(lateness.begin(), lateness.end());
    const auto ms = [](int64_t nanos) { return static_cast<double>(nanos) / 1e6; };
    // Percentiles are picked by index from the sorted list: of 6000 notes, index 3000 is the
    // median and 5940 the p99. CPU time is scaled to a minute, so 0.05 s over a 10 s run prints as
    // 300 ms.
    std::printf("%-32s notes %zu/%zu  lateness median %6.3f ms  p99 %6.3f ms  max %7.3f ms  drift at the end %6.3f ms"
                "  CPU %.0f ms per minute%s\n",
                label, got, count, ms(lateness[got / 2]), ms(lateness[got * 99 / 100]), ms(lateness.back()), ms(drift),
                loaded ? 0.0 : cpu * 1000.0 * 60.0 / seconds, loaded ? " (not measured: load threads)" : "");
}

} // namespace

int main(int argc, char **argv) {
    // Text that is not a number reads as 0 and is raised to one second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const ScratchFolder folder;
    if (folder.Path().empty()) return 1;
    const std::string path = (folder.Path() / "note-every-10ms.mid").string();
    std::ofstream(path, std::ios::binary) << NoteEvery10Ms(seconds);
    // The port must be in place before the first Run starts playback, or the notes would go
    // elsewhere.
    SetMidiOutBackend(&timestampingPort);
    Run("normal scheduling, idle", path, seconds, false, false);
    Run("normal scheduling, cores busy", path, seconds, false, true);
    Run("SCHED_FIFO requested, idle", path, seconds, true, false);
    Run("SCHED_FIFO requested, cores busy", path, seconds, true, true);
    return 0;
}
