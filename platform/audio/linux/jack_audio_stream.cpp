#include "platform/audio/linux/jack_audio_stream.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/sound_system/linux/contained_call.h"
#include "platform/audio/device_route.h"
#include "platform/sound_system/linux/cancellation_held_off.h"
#include "platform/sound_system/sound_system.h"

namespace {

using namespace std::chrono_literals;

// Longer than any answer a live server takes, even on a loaded machine.
constexpr auto SERVER_CALL_LIMIT = 2000ms;
// Longer than any period, and than a stall of a busy machine a live server rides out.
constexpr auto CALLBACK_SILENCE_LIMIT = 1000ms;
// Frames rendered at a time: any period is rendered in pieces of at most this.
constexpr size_t RENDER_PIECE = 4096;
constexpr int MAX_CHANNELS = 2;

} // namespace

struct JackAudioStream::Shared {
    explicit Shared(int channels) : route(channels), interleaved(RENDER_PIECE * static_cast<size_t>(channels)) {}
    jack_client_t *client = nullptr;
    jack_port_t *ports[MAX_CHANNELS] = {};
    std::string clientName;
    DeviceRoute route;
    std::vector<float> interleaved; // the callback's own
    std::atomic<bool> gone{false};
    jack_nframes_t sampleRate = 0; // what SetUp found
    unsigned latencyMs = 0;
};

namespace {

// Writes into the server's shared port buffers, and nothing else.
void DeinterleaveIntoPortBuffers(float *const *out, size_t channels, size_t at, const float *interleaved,
                                 size_t frames) {
    for (size_t frame = 0; frame < frames; ++frame) {
        for (size_t channel = 0; channel < channels; ++channel) {
            out[channel][at + frame] = interleaved[frame * channels + channel];
        }
    }
}

int Process(jack_nframes_t frames, void *data) {
    auto *shared = static_cast<JackAudioStream::Shared *>(data);
    const auto channels = static_cast<size_t>(shared->route.channels);
    float *out[MAX_CHANNELS] = {};
    for (size_t channel = 0; channel < channels; ++channel) {
        out[channel] = static_cast<float *>(jack_port_get_buffer(shared->ports[channel], frames));
    }
    for (size_t done = 0; done < frames;) {
        const size_t piece = std::min<size_t>(frames - done, RENDER_PIECE);
        shared->route.Pull(shared->interleaved.data(), piece);
        DeinterleaveIntoPortBuffers(out, channels, done, shared->interleaved.data(), piece);
        done += piece;
    }
    return 0;
}

// Clients whose server went away, or did not answer in time, with what their threads could
// still reach; never destroyed, not even at exit, since such a thread may still be running then.
std::mutex keptMutex;
auto &kept = *new std::vector<std::unique_ptr<JackAudioStream::Shared>>;

void KeepClient(JackAudioStream::Shared *shared) {
    shared->route.Route(nullptr, nullptr);
    std::lock_guard<std::mutex> guard(keptMutex);
    kept.emplace_back(shared);
}

// Closes the client where its server still answers, within the bound; else keeps it.
void CloseOrKeep(JackAudioStream::Shared *shared) {
    if (shared->client == nullptr) {
        delete shared;
        return;
    }
    auto closed = std::make_shared<std::atomic<bool>>(false);
    if (!shared->gone.load() && JackClientPresent(shared->clientName) &&
        CallWithin(SERVER_CALL_LIMIT, [shared, closed] {
            const JackClientTurn turn;
            if (!turn.Held()) return;
            jack_client_close(shared->client);
            closed->store(true);
        }) &&
        closed->load()) {
        delete shared;
        return;
    }
    KeepClient(shared);
}

void MarkGone(void *data) { static_cast<JackAudioStream::Shared *>(data)->gone.store(true); }

// The server's playback ports, one per channel (a single one takes both).
void ConnectToPlayback(JackAudioStream::Shared &shared) {
    const char **playback =
        jack_get_ports(shared.client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    size_t count = 0;
    while (playback != nullptr && playback[count] != nullptr) ++count;
    for (int channel = 0; count > 0 && channel < shared.route.channels && !shared.gone.load(); ++channel) {
        jack_connect(shared.client, jack_port_name(shared.ports[channel]),
                     playback[std::min(static_cast<size_t>(channel), count - 1)]);
    }
    jack_free(playback);
}

unsigned PlaybackLatencyMs(const JackAudioStream::Shared &shared, jack_nframes_t rate) {
    jack_latency_range_t range{};
    jack_port_get_latency_range(shared.ports[0], JackPlaybackLatency, &range);
    const double frames = static_cast<double>(jack_get_buffer_size(shared.client)) + range.max;
    return static_cast<unsigned>(std::ceil(1000.0 * frames / rate));
}

// Opening, registering and activating wait for the server: a client that opens after the wait
// is given up, since what it could reach must stay valid. libjack dereferences what a vanished
// server left behind, so nothing more is asked of a client once its server is known gone.
bool SetUp(JackAudioStream::Shared &shared) {
    const JackClientTurn turn;
    if (!turn.Held()) return false;
    jack_status_t status{};
    shared.client = jack_client_open(JackClientName("rered-audio").c_str(), JackNoStartServer, &status);
    if (shared.client == nullptr) return false;
    shared.clientName = jack_get_client_name(shared.client);
    if (jack_set_process_callback(shared.client, CancellationHeldOff<Process>, &shared) != 0) return false;
    jack_on_shutdown(shared.client, MarkGone, &shared);
    for (int channel = 0; channel < shared.route.channels; ++channel) {
        const std::string name = "out_" + std::to_string(channel + 1);
        if (shared.gone.load()) return false;
        shared.ports[channel] =
            jack_port_register(shared.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (shared.ports[channel] == nullptr) return false;
    }
    if (shared.gone.load() || jack_activate(shared.client) != 0) return false;
    ConnectToPlayback(shared);
    if (shared.gone.load()) return false;
    shared.sampleRate = jack_get_sample_rate(shared.client);
    if (shared.sampleRate == 0 || shared.gone.load()) return false;
    shared.latencyMs = PlaybackLatencyMs(shared, shared.sampleRate);
    return !shared.gone.load();
}

} // namespace

std::unique_ptr<JackAudioStream> JackAudioStream::Open(const DeviceRequest &request) {
    if (request.channels <= 0) return nullptr;
    QuietJack();
    auto *shared = new Shared(std::min(request.channels, MAX_CHANNELS));
    auto ready = std::make_shared<std::atomic<bool>>(false);
    const bool returned = CallWithin(SERVER_CALL_LIMIT, [shared, ready] { ready->store(SetUp(*shared)); });
    if (!returned) {
        KeepClient(shared); // a late SetUp still reaches it
        return nullptr;
    }
    if (!ready->load()) {
        CloseOrKeep(shared);
        return nullptr;
    }
    return std::unique_ptr<JackAudioStream>(new JackAudioStream(shared, static_cast<int>(shared->sampleRate),
                                                                shared->route.channels, shared->latencyMs,
                                                                "JACK: " + shared->clientName));
}

JackAudioStream::JackAudioStream(Shared *shared, int sampleRate, int channels, unsigned latencyMs, std::string name)
    : DeviceOutput(sampleRate, channels, latencyMs, std::move(name)), shared_(shared) {}

JackAudioStream::~JackAudioStream() {
    shared_->route.Route(nullptr, nullptr);
    CloseOrKeep(shared_);
}

bool JackAudioStream::Start(RenderCallback render, void *user) {
    if (render == nullptr || running_ || ServerGone()) return false;
    shared_->route.MarkCalled();
    shared_->route.Route(render, user);
    running_ = true;
    return true;
}

void JackAudioStream::Stop(bool) {
    shared_->route.Route(nullptr, nullptr);
    running_ = false;
}

bool JackAudioStream::Lost() {
    if (ServerGone()) return true;
    if (!running_ || !shared_->route.QuietFor(CALLBACK_SILENCE_LIMIT)) return false;
    if (!JackClientPresent(shared_->clientName)) shared_->gone.store(true);
    return ServerGone();
}

bool JackAudioStream::ServerGone() const { return shared_->gone.load(); }
