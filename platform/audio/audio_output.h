// Audio pulled from its maker: the output calls back for each period on a thread of its own,
// on the system's audio device or, when there is none, on a clock-paced silent sink.
#pragma once

#include <cstddef>
#include <memory>

// Renders frames of interleaved samples, as many channels as the output has.
using RenderCallback = void (*)(void *user, float *interleaved, size_t frames);

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The rate the output runs at: the one asked for unless the device dictates its own.
    virtual int SampleRate() const = 0;
    // Starts calling render; false when the output cannot start. Destroying the output stops
    // it, and render is never called once the destructor has returned.
    virtual bool Start(RenderCallback render, void *user) = 0;
    // Time from rendering a frame to hearing it, in milliseconds.
    virtual unsigned LatencyMs() const = 0;
    // The clock-paced silent sink, heard by nobody.
    virtual bool Silent() const = 0;
    // A device whose server went away while it ran: render is not called any more.
    virtual bool Lost() = 0;
};

// Interleaved stereo in periods of bufferFrames: the system's device, or the silent sink when
// no device can be opened or silent is asked for.
std::unique_ptr<AudioOutput> OpenAudioOutput(int sampleRate, int bufferFrames, bool silent);

// The silent sink alone; null for a rate or period below one.
std::unique_ptr<AudioOutput> OpenSilentOutput(int sampleRate, int bufferFrames);
