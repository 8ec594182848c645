// The system's audio device through PortAudio, in one session for the process: a running JACK
// server first, since that is where the rest of the machine's audio goes, else the default
// device. Every call that waits for an audio server is bounded, an abort inside one is
// contained (contained_call.h), and a stream whose server is known to be gone is never stopped,
// closed or terminated: it stays as it is, with its PortAudio session, for the rest of the
// process (PortAudio stays bound to the vanished server, so no stream is opened after it).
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

struct DeviceRoute; // how the device's callback reaches render

class DeviceStream final : public AudioOutput {
public:
    // Null when no device can be opened.
    static std::unique_ptr<DeviceStream> Open(const DeviceRequest &request);
    ~DeviceStream() override;
    DeviceStream(const DeviceStream &) = delete;
    DeviceStream &operator=(const DeviceStream &) = delete;

    int SampleRate() const override { return sampleRate_; }
    unsigned LatencyMs() const override { return latencyMs_; }
    // Also after a Stop, with a new render if need be.
    bool Start(RenderCallback render, void *user) override;
    // Stops calling render: after what PortAudio still holds has played, or at once.
    void Stop(bool playQueued);
    bool Silent() const override { return false; }
    // Started, but the callback has not run for a while and the server does not answer.
    bool Lost() override;

    int Channels() const { return channels_; }
    // The audio interface and the device, as "interface: device".
    const std::string &Name() const { return name_; }

private:
    DeviceStream(void *stream, DeviceRoute *route, int sampleRate, int channels, unsigned latencyMs, bool jack,
                 std::string name);
    // The stream's server is gone: it is left as it is, and render is not called again.
    void Abandon();

    void *stream_; // PaStream
    DeviceRoute *route_; // the callback's data; outlives an abandoned stream
    const int sampleRate_;
    const int channels_;
    const unsigned latencyMs_;
    const bool jack_;
    const std::string name_;
    bool running_ = false;
    bool gone_ = false;
};
