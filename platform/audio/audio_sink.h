// Where a wave-audio device's samples go: the system's audio output, or a silent sink that
// takes them at the pace of the clock. Only the device's playback thread calls a sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Starts (or restarts) the flow; the next Write continues from here.
    virtual void Begin() = 0;
    // Takes frames of interleaved samples (the file's channel count) and returns once they
    // have been accepted at real-time pace; false when the output broke.
    virtual bool Write(const float *samples, int64_t frames) = 0;
    // Waits until everything written has been played, then stops.
    virtual void Drain() = 0;
    // Stops at once, dropping what is still queued.
    virtual void Halt() = 0;
    virtual std::string Name() const = 0;
};

enum class AudioSinkChoice {
    Automatic, // the system's audio output (a running audio server first), else silent
    Silent,    // always the silent sink
};

// The choice for devices opened from now on. RERED_AUDIO_SINK=silent in the environment makes
// Silent the starting choice.
void SetAudioSinkChoice(AudioSinkChoice choice);

// A sink for a stream of the given sample rate and channel count; never null.
std::unique_ptr<AudioSink> OpenAudioSink(int sampleRate, int channels);
std::unique_ptr<AudioSink> OpenSilentSink(int sampleRate);
// Name of the sink most recently opened ("silent", or the audio API and device).
std::string LastAudioSinkName();

// The system's audio output for the stream; null when there is none.
std::unique_ptr<AudioSink> OpenSystemAudioSink(int sampleRate, int channels);
