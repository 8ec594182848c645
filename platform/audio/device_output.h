// The system's audio device, pulled by a callback on a thread of its own: a running JACK
// server's playback ports through a client of this process, since that is where the rest of the
// machine's audio goes, else the default device through PortAudio. Every call that waits for an
// audio server is bounded, and an output whose server is gone is never stopped or closed
// through it: it is left as it is for the rest of the process.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio_output.h"

struct DeviceRequest {
    int sampleRate = 0;              // asked for; a device with a rate of its own sets it
    int channels = 2;                // wanted; a device with fewer gives what it has
    unsigned long periodFrames = 0;  // 0: as the device likes
    bool lowLatency = false;         // else a latency that rides out a busy machine
};

class DeviceOutput : public AudioOutput {
public:
    int SampleRate() const final { return sampleRate_; }
    unsigned LatencyMs() const final { return latencyMs_; }
    bool Silent() const final { return false; }
    int Channels() const { return channels_; }
    // The audio interface and the device, as "interface: device".
    const std::string &Name() const { return name_; }
    // Stops calling render: after what the device still holds has played, or at once.
    virtual void Stop(bool playQueued) = 0;

protected:
    DeviceOutput(int sampleRate, int channels, unsigned latencyMs, std::string name)
        : sampleRate_(sampleRate), channels_(channels), latencyMs_(latencyMs), name_(std::move(name)) {}

private:
    const int sampleRate_;
    const int channels_;
    const unsigned latencyMs_;
    const std::string name_;
};

// Null when no device can be opened. Where a JACK server answers, PortAudio is not asked: its
// JACK interface takes the process down when that server vanishes while it starts.
std::unique_ptr<DeviceOutput> OpenDeviceOutput(const DeviceRequest &request);
