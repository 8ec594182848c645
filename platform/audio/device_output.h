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
    bool Silent() const final { return false; }
    virtual int Channels() const = 0;
    // The audio interface and the device, as "interface: device".
    virtual const std::string &Name() const = 0;
    // Stops calling render: after what the device still holds has played, or at once.
    virtual void Stop(bool playQueued) = 0;
};

// Null when no device can be opened. Where a JACK server answers, PortAudio is not asked: its
// JACK interface takes the process down when that server vanishes while it starts.
std::unique_ptr<DeviceOutput> OpenDeviceOutput(const DeviceRequest &request);
