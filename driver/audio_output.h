// Real-time audio out of the driver: the system's audio device through PortAudio (a running
// JACK server first), or, when there is none, a silent sink that renders on the clock.
#pragma once

#include <cstddef>
#include <memory>

// Renders frames of interleaved stereo; called on the output's own thread.
using RenderCallback = void (*)(void *user, float *interleaved, size_t frames);

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The rate the output runs at: the one asked for unless the device dictates its own.
    virtual int SampleRate() const = 0;
    // Starts calling render; false when the output cannot start. Destroying the output stops it.
    virtual bool Start(RenderCallback render, void *user) = 0;
    // Time from rendering a frame to hearing it, in milliseconds.
    virtual unsigned LatencyMs() const = 0;
};

// The device output, or the silent sink when no device can be opened or silent is asked for.
std::unique_ptr<AudioOutput> OpenAudioOutput(int sampleRate, int bufferFrames, bool silent);

// The two kinds, for OpenAudioOutput.
std::unique_ptr<AudioOutput> OpenDeviceOutput(int sampleRate, int bufferFrames);
std::unique_ptr<AudioOutput> OpenSilentOutput(int sampleRate, int bufferFrames);
