#include "platform/audio/linux/portaudio_stream.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/sound_system/linux/contained_call.h"
#include "platform/audio/device_route.h"
#include "platform/sound_system/sound_system.h"

namespace {

using namespace std::chrono_literals;

// Longer than any answer a live server takes, even on a loaded machine.
constexpr auto STREAM_CALL_LIMIT = 2000ms;
// Longer than any period, and than a stall of a busy machine a live server rides out.
constexpr auto CALLBACK_SILENCE_LIMIT = 1000ms;

std::mutex sessionMutex; // PortAudio's calls that open, one at a time
bool sessionBegun = false;
std::atomic<bool> sessionLost{false}; // it did not begin, or a call into it never returned

int Callback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
             void *data) {
    static_cast<DeviceRoute *>(data)->Pull(static_cast<float *>(output), frames);
    return paContinue;
}

// Under sessionMutex. PortAudio's start looks for a JACK server too: it takes the JACK client
// turn, and where that is not to be had now, the session begins at a later open.
bool SessionUsable() {
    if (!sessionBegun) {
        QuietJack();
        auto result = std::make_shared<std::atomic<PaError>>(paNotInitialized);
        auto turnMissed = std::make_shared<std::atomic<bool>>(false);
        const bool returned = CallWithin(STREAM_CALL_LIMIT, [result, turnMissed] {
            const JackClientTurn turn;
            if (!turn.Held()) {
                turnMissed->store(true);
                return;
            }
            const KeepJackMessageFunctions keep;
            result->store(Pa_Initialize());
        });
        if (returned && turnMissed->load()) return false;
        sessionBegun = true;
        if (!returned || result->load() != paNoError) sessionLost.store(true);
    }
    return !sessionLost.load();
}

} // namespace

std::unique_ptr<PortAudioStream> PortAudioStream::Open(const DeviceRequest &request) {
    if (request.sampleRate <= 0 || request.channels <= 0) return nullptr;
    const QuietAlsaHere quiet;
    std::lock_guard<std::mutex> guard(sessionMutex);
    if (!SessionUsable()) return nullptr;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo *info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    const PaHostApiInfo *api = info == nullptr ? nullptr : Pa_GetHostApiInfo(info->hostApi);
    // With no sound card PortAudio defaults to its JACK interface, if it met a server starting
    // while it began; JACK is left to our own client, which survives a server that goes.
    if (info == nullptr || info->maxOutputChannels < 1 || api == nullptr || api->type == paJACK) return nullptr;
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = std::min({request.channels, info->maxOutputChannels, 2});
    output.sampleFormat = paFloat32;
    output.suggestedLatency = request.lowLatency ? info->defaultLowOutputLatency : info->defaultHighOutputLatency;
    double rate = request.sampleRate;
    if (Pa_IsFormatSupported(nullptr, &output, rate) != paFormatIsSupported) rate = info->defaultSampleRate;
    if (rate < 1.0) return nullptr;
    auto route = std::make_unique<DeviceRoute>(output.channelCount);
    auto opened = std::make_shared<std::atomic<PaStream *>>(nullptr);
    const unsigned long period = request.periodFrames != 0 ? request.periodFrames : paFramesPerBufferUnspecified;
    DeviceRoute *data = route.get();
    const bool returned = CallWithin(STREAM_CALL_LIMIT, [opened, output, rate, period, data] {
        PaStream *stream = nullptr;
        if (Pa_OpenStream(&stream, nullptr, &output, rate, period, paNoFlag, Callback, data) == paNoError) {
            opened->store(stream);
        }
    });
    if (!returned) {
        // It may yet open a stream that calls back into the route.
        sessionLost.store(true);
        KeepForGood(std::move(route));
        return nullptr;
    }
    PaStream *stream = opened->load();
    if (stream == nullptr) return nullptr;
    const PaStreamInfo *streamInfo = Pa_GetStreamInfo(stream);
    const double periodMs = 1000.0 * static_cast<double>(request.periodFrames) / rate;
    const double latencyMs = streamInfo != nullptr ? 1000.0 * streamInfo->outputLatency : 0.0;
    return std::unique_ptr<PortAudioStream>(new PortAudioStream(
        stream, route.release(), static_cast<int>(rate), output.channelCount,
        static_cast<unsigned>(std::ceil(std::max(latencyMs, periodMs))),
        std::string(api->name) + ": " + info->name));
}

PortAudioStream::PortAudioStream(void *stream, DeviceRoute *route, int sampleRate, int channels, unsigned latencyMs,
                                 std::string name)
    : DeviceOutput(sampleRate, channels, latencyMs, std::move(name)), stream_(stream), route_(route) {}

PortAudioStream::~PortAudioStream() {
    Stop(false);
    PaStream *stream = stream_;
    if (!gone_ && !CallWithin(STREAM_CALL_LIMIT, [stream] { Pa_CloseStream(stream); })) gone_ = true;
    if (gone_) {
        Abandon();
        return;
    }
    delete route_;
}

bool PortAudioStream::Start(RenderCallback render, void *user) {
    if (render == nullptr || running_ || gone_) return false;
    route_->Route(render, user);
    route_->MarkCalled();
    // Shared, since a call that does not return in time still writes its result later.
    auto result = std::make_shared<std::atomic<PaError>>(paNotInitialized);
    PaStream *stream = stream_;
    if (!CallWithin(STREAM_CALL_LIMIT, [stream, result] { result->store(Pa_StartStream(stream)); })) gone_ = true;
    running_ = !gone_ && result->load() == paNoError;
    return running_;
}

void PortAudioStream::Stop(bool playQueued) {
    if (!running_ || gone_) return;
    running_ = false;
    // A stream that stopped of its own accord lost its server: PortAudio would wait for the
    // server to confirm the stop.
    if (Pa_IsStreamActive(stream_) != 1) {
        gone_ = true;
        return;
    }
    PaStream *stream = stream_;
    PaError (*stop)(PaStream *) = playQueued ? Pa_StopStream : Pa_AbortStream;
    if (!CallWithin(STREAM_CALL_LIMIT, [stream, stop] { stop(stream); })) gone_ = true;
}

bool PortAudioStream::Lost() {
    if (gone_) return true;
    if (!running_) return false;
    gone_ = route_->QuietFor(CALLBACK_SILENCE_LIMIT);
    return gone_;
}

void PortAudioStream::Abandon() {
    sessionLost.store(true);
    KeepForGood(std::unique_ptr<DeviceRoute>(route_));
}
