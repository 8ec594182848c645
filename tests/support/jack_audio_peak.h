// A JACK audio input of the test's own that keeps the loudest sample it hears: the proof that
// sound reached the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "tests/support/jack_midi_receiver.h"

class JackAudioPeak {
public:
    explicit JackAudioPeak(const std::string &clientName);

    bool Ready() const { return input_.Ready(); }
    // Connects the first audio output whose name matches the regular expression to the input;
    // false when there is no such output (yet) or the connection fails.
    bool ConnectFrom(const std::string &outputPattern);
    // The largest magnitude of a sample heard so far.
    float Peak() const { return peak_.load(); }
    // Waits until the peak passes level, at most for limit; returns the peak.
    float WaitAbove(float level, std::chrono::milliseconds limit);

private:
    static void Hear(void *buffer, uint32_t frames, void *self);
    std::atomic<float> peak_{0.0f};
    JackTestInput input_;
};
