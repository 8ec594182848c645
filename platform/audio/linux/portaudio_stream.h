// The default audio device through PortAudio, in one session for the process, begun on first
// use and never ended: each end and new beginning loads and unloads the sound system's plugins
// again (memory that never comes back).
#pragma once

#include <memory>
#include <string>

#include "platform/audio/device_output.h"

struct DeviceRoute; // how the device's callback reaches render

class PortAudioStream final : public DeviceOutput {
public:
    // Null when no device can be opened.
    static std::unique_ptr<PortAudioStream> Open(const DeviceRequest &request);
    ~PortAudioStream() override;
    PortAudioStream(const PortAudioStream &) = delete;
    PortAudioStream &operator=(const PortAudioStream &) = delete;

    // Also after a Stop, with a new render if need be.
    bool Start(RenderCallback render, void *user) override;
    void Stop(bool playQueued) override;
    // Started, but the callback has not run for a while.
    bool Lost() override;

private:
    PortAudioStream(void *stream, DeviceRoute *route, int sampleRate, int channels, unsigned latencyMs,
                    std::string name);
    // The stream stopped answering: it is left as it is, and render is not called again.
    void Abandon();

    void *stream_; // PaStream
    DeviceRoute *route_; // the callback's data; outlives an abandoned stream
    bool running_ = false;
    bool gone_ = false;
};
