// A dense song plays on its real timer thread, into the recording synthesizer driver, while
// host threads call every kind of export. Run under ThreadSanitizer: no race, no deadlock, and
// after the final stop no note that reached the driver is left sounding.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <rered/rered.h>
#include <rered/rered_driver.h>
#include "tests/support/player_fixture.h"
#include "tests/support/recording_driver_control.h"
#include "tests/support/smf_builder.h"

namespace {

constexpr auto RUN_TIME = std::chrono::seconds(10);
constexpr auto STALL_LIMIT = std::chrono::seconds(20);

// 16 channels, a note every 24 ticks on each (40 a second per channel at 120 bpm), controllers,
// pitch bends and a tempo change now and then, for about two minutes.
std::string DenseSong() {
    smf::File file;
    // With velocities 40 to 119, no note on here reads as a note off. Keys stay within 36 to 95,
    // below the key 100 that a host thread plays in the test, so the two never release each
    // other's notes.
    for (uint8_t channel = 0; channel < 16; ++channel) {
        smf::Track track;
        track.Channel(0, static_cast<uint8_t>(0xC0 | channel), {static_cast<uint8_t>(channel * 7)});
        // The deltas 4, 6, 0 and 14 add up to the 24 ticks between notes; only the first note
        // starts at 0. That makes 4800 * 24 = 115200 ticks, less the 4 the first note saves.
        for (int i = 0; i < 4800; ++i) {
            const auto key = static_cast<uint8_t>(36 + (i * 5 + channel) % 60);
            track.NoteOn(i == 0 ? 0 : 4, channel, key, static_cast<uint8_t>(40 + i % 80));
            track.Channel(6, static_cast<uint8_t>(0xB0 | channel), {7, static_cast<uint8_t>(60 + i % 60)});
            track.Channel(0, static_cast<uint8_t>(0xE0 | channel), {0, static_cast<uint8_t>(32 + i % 64)});
            track.NoteOff(14, channel, key);
            // The tempo track is channel 0's alone. As 200 leaves 2 when divided by 3, the values
            // come as 400000, 600000, 500000 and then repeat.
            if (channel == 0 && i % 200 == 0) track.Tempo(0, 400000 + static_cast<uint32_t>(i % 3) * 100000);
        }
        file.tracks.push_back(track.End(0));
    }
    return file.Build();
}

// Replays the bytes the driver received and reports the notes still sounding at the end.
struct SoundingCheck {
    // Indexed by channel, then key. A key struck twice is still one entry, so a single note off
    // clears it.
    std::array<std::array<bool, 128>, 16> sounding{};
    uint8_t running = 0;
    uint64_t noteOns = 0;
    bool inSysEx = false;
    std::vector<uint8_t> pending;

    // A reopened device starts with no running status and no half-read message. The sounding notes
    // are kept on purpose of the count: a note left on before a close still shows at the end
    // unless something later releases it.
    void Opened() {
        running = 0;
        pending.clear();
        inSysEx = false;
    }
    // Takes the stream one byte at a time, so it does not matter how the driver calls cut the
    // messages apart. Data bytes gather in pending until the running status has as many as it
    // needs, then go to Message.
    void Byte(uint8_t byte) {
        if (inSysEx) {
            if (byte == 0xF7) inSysEx = false;
            return;
        }
        if (byte == 0xF0) {
            inSysEx = true;
            return;
        }
        // Other system bytes leave running and pending alone, so a realtime byte between two data
        // bytes does not break the message around it.
        if (byte >= 0xF0) return;
        if (byte >= 0x80) {
            running = byte;
            pending.clear();
            return;
        }
        if (running == 0) return;
        pending.push_back(byte);
        const uint8_t kind = running & 0xF0;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        const size_t needed = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (pending.size() < needed) return;
        Message(running & 0x0F, kind, pending[0], needed == 2 ? pending[1] : 0);
        // Only the data is dropped and the status stays: 90 3C 40 3E 40 gives two note ons from
        // one status byte.
        pending.clear();
    }
    // Both indexes are in range by construction: the channel is a masked nibble, and Byte passes
    // on only data bytes below 0x80.
    void Message(uint8_t channel, uint8_t kind, uint8_t first, uint8_t second) {
        if (kind == 0x90 && second != 0) {
            sounding[channel][first] = true;
            ++noteOns;
        } else if (kind == 0x80 || kind == 0x90) {
            sounding[channel][first] = false;
        } else if (kind == 0xB0 && (first == 120 || first == 123)) {
            sounding[channel].fill(false);
        }
    }
    int LeftSounding() const {
        int left = 0;
        for (const auto &channel : sounding)
            for (const bool on : channel) left += on ? 1 : 0;
        return left;
    }
};

class ConcurrencyStressTest : public PlayerTest {};

TEST_F(ConcurrencyStressTest, HostCallsBesideTheTimerNeitherRaceNorLeaveNotesOn) {
    RecordingDriver driver;
    ASSERT_EQ(SQPOPEN(WriteFile("dense.mid", DenseSong()).c_str(), nullptr), RERED_OK);
    ASSERT_EQ(SQPPLAYSTART(SYNTH_DEVICE, 1), 0);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    // Starts a thread that repeats body until stop is set. seed and body are copied because they
    // are parameters that end when this lambda returns; stop and calls are held by reference and
    // must outlive the threads, which the joins below ensure. Each thread owns its generator, as
    // std::mt19937 may not be shared without a lock.
    const auto worker = [&](unsigned seed, auto body) {
        return std::thread([&, seed, body] {
            std::mt19937 random(seed);
            while (!stop.load()) {
                body(random);
                // Counted after body returns, so a pass that hangs inside an export adds nothing.
                calls.fetch_add(1);
                // Waits 200 to 1999 microseconds, so the threads keep shifting against each other
                // and the timer.
                std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 1800));
            }
        });
    };

    std::vector<std::thread> threads;
    threads.push_back(worker(1, [](std::mt19937 &) {
        uint8_t levels[16], overall[2], volumes[16];
        char name[64];
        SQPGETPLAYSTATUS(levels, overall, volumes);
        SQPGETPLAYINGTIME();
        SQPGETTEMPO();
        SQPGETSEQNAME(name, sizeof name);
        SQPGETMASTERVOLUME();
        GETSONGWORK();
    }));
    threads.push_back(worker(2, [](std::mt19937 &random) {
        SQPSETTEMPO(static_cast<uint16_t>(60 + random() % 180));
        if (random() % 20 == 0) SQPQUICKPLAY(static_cast<int16_t>(random() % 2));
    }));
    threads.push_back(worker(3, [](std::mt19937 &random) {
        const auto channel = static_cast<int16_t>(random() % 16);
        SQPTRACKAVCTIVE(channel, static_cast<int16_t>(random() % 3 != 0));
        MIDISENDVOLUMEISAUTO(channel, static_cast<int16_t>(random() % 2));
        SQPSETMIDIVOLUME(channel, static_cast<int16_t>(random() % 128), SYNTH_DEVICE);
        SQPSETMASTERVOLUME(static_cast<int16_t>(random() % 128));
    }));
    threads.push_back(worker(4, [](std::mt19937 &random) {
        const auto channel = static_cast<uint8_t>(random() % 16);
        // Three whole messages in one buffer, each with its own status byte. The note on is paired
        // with its note off in the same call, so this thread has no note to leave behind by
        // itself.
        const uint8_t data[] = {static_cast<uint8_t>(0xB0 | channel), 10, static_cast<uint8_t>(random() % 128),
                                static_cast<uint8_t>(0x90 | channel), 100, 64,
                                static_cast<uint8_t>(0x80 | channel), 100, 0};
        SQPSENDMIDIDATA(data, sizeof data, SYNTH_DEVICE);
    }));
    threads.push_back(worker(5, [](std::mt19937 &random) {
        // Of eight draws, one locates, one stops and six start, so the song is brought back soon
        // after a stop.
        switch (random() % 8) {
        case 0: SQPLOCATE(static_cast<uint32_t>(random() % 100000), static_cast<int16_t>(random() % 2), SYNTH_DEVICE); break;
        case 1: SQPPLAYSTOP(); break;
        default: SQPPLAYSTART(SYNTH_DEVICE, static_cast<int16_t>(random() % 2)); break;
        }
        // Up to 49 ms more than the other workers wait, which gives the timer room to play between
        // transport calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
    }));

    // A watchdog: calls must keep coming; a deadlock would stop them.
    const auto begin = std::chrono::steady_clock::now();
    uint64_t lastCalls = 0;
    auto lastProgress = begin;
    while (std::chrono::steady_clock::now() - begin < RUN_TIME) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const uint64_t now = calls.load();
        if (now != lastCalls) {
            lastCalls = now;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress > STALL_LIMIT) {
            std::fprintf(stderr, "no export returned for %lld s: deadlock\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(STALL_LIMIT).count()));
            std::abort();
        }
    }
    // The flag is read only between passes, so each join waits for the pass in hand to finish.
    stop = true;
    for (std::thread &thread : threads) thread.join();
    // Must come after the joins: a worker still running could start the song again, and its notes
    // would then count as left over.
    SQPPLAYSTOP();

    SoundingCheck check;
    for (const DriverCall &call : driver.Calls()) {
        if (call.name == RERED_DRIVER_OPEN_ENTRY) check.Opened();
        if (call.name == RERED_DRIVER_SEND_ENTRY) {
            for (const uint8_t byte : call.bytes) check.Byte(byte);
        }
    }
    std::printf("%llu export calls beside the timer; %llu note ons reached the driver\n",
                static_cast<unsigned long long>(calls.load()), static_cast<unsigned long long>(check.noteOns));
    // Without this floor a driver that received nothing would pass the next check, since silence
    // leaves no note sounding.
    EXPECT_GT(check.noteOns, 1000u) << "the song hardly played";
    EXPECT_EQ(check.LeftSounding(), 0);
}

} // namespace
