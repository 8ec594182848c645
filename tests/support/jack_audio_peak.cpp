/*
 * Hear runs on JACK's thread for each buffer and raises an atomic maximum, which WaitAbove polls
 * from the test's thread. Nothing lowers the maximum, so a short sound is still seen after it
 * ends.
 */
#include "tests/support/jack_audio_peak.h"

#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <thread>

JackAudioPeak::JackAudioPeak(const std::string &clientName)
    : input_(clientName, JACK_DEFAULT_AUDIO_TYPE, Hear, this) {}

bool JackAudioPeak::ConnectFrom(const std::string &outputPattern) {
    if (!input_.Ready()) return false;
    auto *client = static_cast<jack_client_t *>(input_.Client());
    // A null result means no match; otherwise the array belongs to the caller and is released with
    // jack_free.
    const char **ports = jack_get_ports(client, outputPattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports == nullptr) return false;
    const bool connected = jack_connect(client, ports[0], input_.PortName().c_str()) == 0;
    jack_free(ports);
    return connected;
}

float JackAudioPeak::WaitAbove(float level, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Peak() <= level && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Peak();
}

void JackAudioPeak::Hear(void *buffer, uint32_t frames, void *self) {
    auto *heard = static_cast<JackAudioPeak *>(self);
    const auto *samples = static_cast<const float *>(buffer);
    // Hear is the only writer, so a separate load and store lose no update.
    float peak = heard->peak_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
    heard->peak_.store(peak, std::memory_order_relaxed);
}
