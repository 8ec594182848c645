// The system's audio device through PortAudio; a running JACK server is preferred over the
// other host interfaces, so the driver plays where the rest of the machine's audio goes.
#include <alsa/asoundlib.h>
#include <pa_jack.h>
#include <portaudio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/audio_output.h"

namespace {

// JACK keeps a client's socket under its name, whichever server it talks to: a name of this
// process's own keeps two players on two servers apart. PortAudio keeps the pointer.
const char *JackClientName() {
    static const std::string name = "rered-synth-" + std::to_string(::getpid());
    return name.c_str();
}

void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

// Probing a machine without sound cards makes the ALSA library complain at length on stderr;
// a missing card is an expected answer here, so its complaints are muted while we probe.
class AlsaMuted {
public:
    AlsaMuted() { snd_lib_error_set_handler(QuietAlsa); }
    ~AlsaMuted() { snd_lib_error_set_handler(nullptr); }
    AlsaMuted(const AlsaMuted &) = delete;
    AlsaMuted &operator=(const AlsaMuted &) = delete;
};

class DeviceOutput final : public AudioOutput {
public:
    ~DeviceOutput() override {
        if (stream_ != nullptr) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
        Pa_Terminate();
    }

    bool Open(int sampleRate, int bufferFrames) {
        const PaDeviceIndex device = ChooseDevice();
        if (device == paNoDevice) return false;
        const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
        if (info == nullptr || info->maxOutputChannels < 2) return false;
        PaStreamParameters parameters{};
        parameters.device = device;
        parameters.channelCount = 2;
        parameters.sampleFormat = paFloat32;
        parameters.suggestedLatency = info->defaultLowOutputLatency;
        // A device that runs at a rate of its own (a JACK server does) sets the synthesizer's.
        sampleRate_ = sampleRate;
        if (Pa_IsFormatSupported(nullptr, &parameters, sampleRate_) != paFormatIsSupported) {
            sampleRate_ = static_cast<int>(info->defaultSampleRate);
        }
        if (Pa_OpenStream(&stream_, nullptr, &parameters, sampleRate_, static_cast<unsigned long>(bufferFrames),
                          paNoFlag, Callback, this) != paNoError) {
            stream_ = nullptr;
            return false;
        }
        const PaStreamInfo *streamInfo = Pa_GetStreamInfo(stream_);
        const double periodMs = 1000.0 * bufferFrames / sampleRate_;
        const double latencyMs = streamInfo != nullptr ? 1000.0 * streamInfo->outputLatency : 0.0;
        latencyMs_ = static_cast<unsigned>(std::ceil(std::max(latencyMs, periodMs)));
        return true;
    }

    int SampleRate() const override { return sampleRate_; }
    unsigned LatencyMs() const override { return latencyMs_; }

    bool Start(RenderCallback render, void *user) override {
        if (render == nullptr || stream_ == nullptr) return false;
        render_ = render;
        user_ = user;
        return Pa_StartStream(stream_) == paNoError;
    }

private:
    static PaDeviceIndex ChooseDevice() {
        // The JACK interface lists devices only while a server runs.
        const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
        if (jack >= 0) {
            const PaHostApiInfo *api = Pa_GetHostApiInfo(jack);
            if (api != nullptr && api->defaultOutputDevice != paNoDevice) return api->defaultOutputDevice;
        }
        return Pa_GetDefaultOutputDevice();
    }

    static int Callback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags, void *user) {
        auto *self = static_cast<DeviceOutput *>(user);
        self->render_(self->user_, static_cast<float *>(output), frames);
        return paContinue;
    }

    // Set before the stream starts, which orders them before the first callback.
    RenderCallback render_ = nullptr;
    void *user_ = nullptr;
    PaStream *stream_ = nullptr;
    int sampleRate_ = 0;
    unsigned latencyMs_ = 0;
};

} // namespace

std::unique_ptr<AudioOutput> OpenDeviceOutput(int sampleRate, int bufferFrames) {
    const AlsaMuted muted;
    PaJack_SetClientName(JackClientName());
    if (Pa_Initialize() != paNoError) return nullptr;
    // From here the output owns the initialisation and ends it when destroyed.
    auto output = std::make_unique<DeviceOutput>();
    if (!output->Open(sampleRate, bufferFrames)) return nullptr;
    return output;
}
