#include "platform/midi/jack_cycles.h"

#include <jack/jack.h>

#include <thread>

#include "platform/sound_system/sound_system.h"

void WaitForJackCycles(const std::string &clientName, unsigned cycles, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QuietJack();
    jack_status_t status{};
    jack_client_t *watcher = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (watcher == nullptr) return;
    // The frame time moves when a cycle begins; two moves seen between polls count as one,
    // which only waits longer.
    jack_nframes_t last = jack_last_frame_time(watcher);
    unsigned begun = 0;
    while (begun < cycles && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const jack_nframes_t now = jack_last_frame_time(watcher);
        if (now != last) {
            last = now;
            ++begun;
        }
    }
    jack_client_close(watcher);
}
