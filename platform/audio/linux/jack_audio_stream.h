// Audio out to a JACK server straight through libjack: a client of this process with an output
// port per channel, connected to the server's playback ports. A client whose server went away
// (its shutdown callback, or cycles that stop) is never called again: it is left as it is for
// the rest of the process.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/device_output.h"

class JackAudioStream final : public DeviceOutput {
public:
    // A client on the server this process's JACK clients reach; null when none answers. The
    // server's rate and period hold: the request gives only the channels.
    static std::unique_ptr<JackAudioStream> Open(const DeviceRequest &request);
    ~JackAudioStream() override;
    JackAudioStream(const JackAudioStream &) = delete;
    JackAudioStream &operator=(const JackAudioStream &) = delete;

    bool Start(RenderCallback render, void *user) override;
    // A JACK server holds no more than the period in hand, so both ways stop at once.
    void Stop(bool playQueued) override;
    bool Lost() override;

    struct Shared; // what JACK's threads reach; kept for good once the server is gone

private:
    JackAudioStream(Shared *shared, int sampleRate, int channels, unsigned latencyMs, std::string name);
    bool ServerGone() const;

    Shared *shared_;
    bool running_ = false;
};
